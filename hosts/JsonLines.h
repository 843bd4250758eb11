#pragma once

// Output for automation (--json): one JSON object a line on standard output, each
// written whole under one lock, so that the lines of sites pushed at once never mix.
// Strings are valid UTF-8 whatever came from a site or a file: a byte that is not
// part of valid UTF-8 is written as the character of its value (\u00NN).

#include <cstdio>
#include <string>
#include <string_view>

namespace hosts {

// A JSON string literal, quotes included.
[[nodiscard]] std::string jsonString(std::string_view text);

// An object under construction: members in the order added.
class JsonObject {
 public:
  JsonObject& add(std::string_view key, std::string_view text);
  JsonObject& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
  JsonObject& add(std::string_view key, long long number);
  JsonObject& add(std::string_view key, int number) { return add(key, static_cast<long long>(number)); }
  JsonObject& add(std::string_view key, unsigned long long number);
  JsonObject& add(std::string_view key, double number);
  // A member whose value is already JSON (an array, an object).
  JsonObject& addRaw(std::string_view key, std::string_view json);
  // The other object's members, after these.
  JsonObject& addAll(const JsonObject& other);
  [[nodiscard]] std::string text() const { return "{" + members_ + "}"; }

 private:
  void key(std::string_view name);
  std::string members_;
};

// The moment, as an ISO 8601 UTC time with milliseconds.
[[nodiscard]] std::string jsonTimeNow();

class JsonLines {
 public:
  explicit JsonLines(std::FILE* out) : out_(out) {}
  void write(const JsonObject& object) const { writeText(object.text()); }
  // A line that is one JSON object already.
  void writeText(const std::string& line) const;

 private:
  std::FILE* out_;
};

}  // namespace hosts
