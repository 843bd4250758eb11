#include "hosts/JsonLines.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include "hosts/ShownText.h"

namespace hosts {

std::string jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string json = "\"";
  const auto escaped = [&](unsigned value) {
    json += "\\u00";
    json += kHex[(value >> 4U) & 0x0fU];
    json += kHex[value & 0x0fU];
  };
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7f) {
      escaped(byte);
    } else if (byte < 0x80) {
      json += static_cast<char>(byte);
    } else if (const std::size_t sequence = utf8SequenceLength(text); sequence != 0) {
      length = sequence;
      json.append(text.substr(0, length));
    } else {
      escaped(byte);
    }
    text.remove_prefix(length);
  }
  return json + "\"";
}

void JsonObject::key(std::string_view name) {
  if (!members_.empty()) members_ += ',';
  members_ += jsonString(name);
  members_ += ':';
}

JsonObject& JsonObject::add(std::string_view name, std::string_view text) {
  key(name);
  members_ += jsonString(text);
  return *this;
}

JsonObject& JsonObject::add(std::string_view name, long long number) {
  key(name);
  members_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::add(std::string_view name, unsigned long long number) {
  key(name);
  members_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::add(std::string_view name, double number) {
  key(name);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(number) ? number : 0.0);
  members_ += text;
  return *this;
}

JsonObject& JsonObject::addAll(const JsonObject& other) {
  if (!other.members_.empty()) {
    if (!members_.empty()) members_ += ',';
    members_ += other.members_;
  }
  return *this;
}

JsonObject& JsonObject::addRaw(std::string_view name, std::string_view json) {
  key(name);
  members_ += json;
  return *this;
}

std::string jsonTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

void JsonLines::writeText(const std::string& line) const {
  static std::mutex lines;
  const std::lock_guard lock(lines);
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

}  // namespace hosts
