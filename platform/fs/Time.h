#pragma once

// CTime: a moment in whole seconds since 1970 (UTC), read and shown in local time.
//
// "Now" can be fixed for tests: platform::setClockOverride in this process, or the
// environment variable BRISVANE_CLOCK ("2004-05-21 14:07" or "2004-05-21 14:07:30",
// local time) for every process that inherits it. The programmatic override wins;
// a malformed BRISVANE_CLOCK is ignored. Any thread.

#include <ctime>
#include <optional>

#include "platform/WinTypes.h"
#include "platform/text/String.h"

class BRISVANE_API CTime {
 public:
  CTime() noexcept = default;
  CTime(time_t time) noexcept : m_time(time) {}  // NOLINT: implicit, as on the platform.
  // Local time; dst -1 lets the C library decide whether daylight saving applies.
  CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);

  [[nodiscard]] static CTime GetCurrentTime();

  [[nodiscard]] time_t GetTime() const noexcept { return m_time; }
  [[nodiscard]] int GetYear() const;
  [[nodiscard]] int GetMonth() const;  // 1-12
  [[nodiscard]] int GetDay() const;    // 1-31
  [[nodiscard]] int GetHour() const;
  [[nodiscard]] int GetMinute() const;
  [[nodiscard]] int GetSecond() const;
  [[nodiscard]] int GetDayOfWeek() const;  // 1 = Sunday

  // strftime in local time ("%Y/%m/%d-%H:%M").
  [[nodiscard]] CString Format(const char* format) const;

  friend bool operator==(const CTime&, const CTime&) = default;
  friend auto operator<=>(const CTime&, const CTime&) = default;

 private:
  [[nodiscard]] std::tm local() const;

  time_t m_time = 0;
};

namespace platform {

// Fixes "now" at the given moment; nullopt gives the real clock back.
BRISVANE_API void setClockOverride(std::optional<time_t> now);

}  // namespace platform
