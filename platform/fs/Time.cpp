/*
 * Converts between a time_t and local calendar fields, and supplies the current time.
 * GetCurrentTime asks the override in this process first, then the environment variable, then the
 * system clock. The getters and Format each break the stored moment down afresh through local().
 */
#include "platform/fs/Time.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_clockMutex;
std::optional<time_t> g_clockOverride;  // guarded by g_clockMutex

std::optional<time_t> clockFromEnvironment() {
  const char* text = std::getenv("BRISVANE_CLOCK");
  if (text == nullptr) return std::nullopt;
  std::tm parts{};
  int consumed = 0;
  // Each %n records how far the text has matched, so the seconds are optional but trailing text is
  // not. "2004-05-21 14:07" gives 5 fields and consumed 16, the end of the text; with a bare ":"
  // added consumed stays 16 and the text is refused.
  const int fields = std::sscanf(text, "%4d-%2d-%2d %2d:%2d%n:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                                 &parts.tm_hour, &parts.tm_min, &consumed, &parts.tm_sec, &consumed);
  if (fields < 5 || text[consumed] != '\0') return std::nullopt;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  parts.tm_isdst = -1;
  const time_t moment = std::mktime(&parts);
  if (moment == static_cast<time_t>(-1)) return std::nullopt;
  return moment;
}

}  // namespace

namespace platform {

void setClockOverride(std::optional<time_t> now) {
  const std::lock_guard lock(g_clockMutex);
  g_clockOverride = now;
}

}  // namespace platform

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = dst < 0 ? -1 : (dst > 0 ? 1 : 0);
  // mktime carries fields that are out of range into the next larger one: 32 January becomes 1
  // February.
  m_time = std::mktime(&parts);
}

CTime CTime::GetCurrentTime() {
  {
    // The scope frees the mutex before the environment and the system clock are asked, as neither
    // needs it.
    const std::lock_guard lock(g_clockMutex);
    if (g_clockOverride) return CTime(*g_clockOverride);
  }
  if (const auto fixed = clockFromEnvironment()) return CTime(*fixed);
  return CTime(std::time(nullptr));
}

std::tm CTime::local() const {
  std::tm parts{};
  localtime_r(&m_time, &parts);
  return parts;
}

int CTime::GetYear() const { return local().tm_year + 1900; }
int CTime::GetMonth() const { return local().tm_mon + 1; }
int CTime::GetDay() const { return local().tm_mday; }
int CTime::GetHour() const { return local().tm_hour; }
int CTime::GetMinute() const { return local().tm_min; }
int CTime::GetSecond() const { return local().tm_sec; }
int CTime::GetDayOfWeek() const { return local().tm_wday + 1; }

CString CTime::Format(const char* format) const {
  if (format == nullptr || *format == '\0') return CString();
  const std::tm parts = local();
  // strftime gives 0 both for "too small" and for an empty result, so the room is
  // bounded: a format whose text outgrows it gives the empty string.
  for (std::size_t room = 128; room <= 65536; room *= 2) {
    std::vector<char> buffer(room);
    // A format that truly yields nothing goes through all ten sizes, 128 to 65536, before the
    // empty string is returned.
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), format, &parts);
    if (length > 0) return CString(buffer.data(), static_cast<int>(length));
  }
  return CString();
}
