#pragma once

// JSON as the console writes it for automation, read back by the tests: a strict
// parser of the tests' own, so that a line that is not exactly valid JSON fails.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"

namespace testsupport {

// A strict JSON parser, enough to check a line and read an object's members: each
// member's value is kept as its decoded text (strings) or its JSON text (others).
class Json {
 public:
  explicit Json(std::string_view text) : text_(text) {}

  // The members of the object the whole text is, none when it is not exactly one.
  std::optional<std::map<std::string, std::string>> object() {
    std::map<std::string, std::string> members;
    if (!objectInto(&members)) return std::nullopt;
    space();
    if (at_ != text_.size()) return std::nullopt;
    return members;
  }

  // The items of the array the whole text is, each as a member's value is kept;
  // none when it is not exactly one array.
  std::optional<std::vector<std::string>> array() {
    std::vector<std::string> items;
    space();
    if (at_ >= text_.size() || text_[at_] != '[' || !arrayInto(&items)) return std::nullopt;
    space();
    if (at_ != text_.size()) return std::nullopt;
    return items;
  }

 private:
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool eat(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool objectInto(std::map<std::string, std::string>* members) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    do {
      std::string key, value;
      space();
      if (!string(&key) || !eat(':') || !valueInto(&value)) return false;
      if (members != nullptr) (*members)[key] = value;
    } while (eat(','));
    return eat('}');
  }
  bool valueInto(std::string* value) {
    space();
    const std::size_t begin = at_;
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    bool ok = false;
    if (c == '"') return string(value);
    if (c == '{') {
      ok = objectInto(nullptr);
    } else if (c == '[') {
      ok = arrayInto(nullptr);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      if (c == '-') ++at_;
      const std::size_t digits = at_;
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
      ok = at_ > digits;
      if (ok && at_ < text_.size() && text_[at_] == '.') {
        const std::size_t fraction = ++at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
        ok = at_ > fraction;
      }
    } else {
      for (const std::string_view word : {"true", "false", "null"}) {
        if (text_.substr(at_, word.size()) == word) {
          at_ += word.size();
          ok = true;
        }
      }
    }
    *value = std::string(text_.substr(begin, at_ - begin));
    return ok;
  }
  bool arrayInto(std::vector<std::string>* items) {
    ++at_;
    if (eat(']')) return true;
    bool ok = true;
    do {
      std::string item;
      ok = valueInto(&item);
      if (ok && items != nullptr) items->push_back(std::move(item));
    } while (ok && eat(','));
    return ok && eat(']');
  }
  bool string(std::string* out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // a control character must be escaped
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      static const std::map<char, char> simple = {{'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'},
                                                  {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
      if (const auto found = simple.find(e); found != simple.end()) {
        *out += found->second;
      } else if (e == 'u' && at_ + 4 <= text_.size()) {
        const unsigned point = static_cast<unsigned>(std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16));
        at_ += 4;
        if (point < 0x80) {
          *out += static_cast<char>(point);
        } else {
          *out += static_cast<char>(0xc0 | (point >> 6));
          *out += static_cast<char>(0x80 | (point & 0x3f));
        }
      } else {
        return false;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

using Members = std::map<std::string, std::string>;

// Every line of standard output, parsed; a line that is no JSON object fails the test.
inline std::vector<Members> parsedLines(const std::string& out) {
  std::vector<Members> objects;
  for (const std::string& line : linesOf(out)) {
    auto members = Json(line).object();
    EXPECT_TRUE(members) << "not one JSON object: " << line;
    if (members) objects.push_back(std::move(*members));
  }
  return objects;
}

// A "time" member ("2027-01-03T10:42:38.550Z") as seconds since the epoch; none
// when it is not one.
inline std::optional<double> secondsOfJsonTime(const std::string& time) {
  std::tm utc{};
  int millis = 0;
  char zone = 0;
  if (std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                  &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis, &zone) != 8 ||
      zone != 'Z') {
    return std::nullopt;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return static_cast<double>(::timegm(&utc)) + millis / 1000.0;
}

}  // namespace testsupport
