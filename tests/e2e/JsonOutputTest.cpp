// `--json` on console push, a fleet push and console status: standard output holds
// one JSON object a line, each event naming its site and state, and a summary
// object last; the exit statuses are those of the words. Every line is parsed by
// a strict parser of the test's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/PlainSocket.h"

namespace testsupport {
namespace {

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
      ++at_;
      ok = true;
      if (!eat(']')) {
        do {
          std::string item;
          ok = valueInto(&item);
        } while (ok && eat(','));
        ok = ok && eat(']');
      }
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
std::vector<Members> parsedLines(const std::string& out) {
  std::vector<Members> objects;
  for (const std::string& line : linesOf(out)) {
    auto members = Json(line).object();
    EXPECT_TRUE(members) << "not one JSON object: " << line;
    if (members) objects.push_back(std::move(*members));
  }
  return objects;
}

std::set<std::string> statesOf(const std::vector<Members>& objects, const std::string& site) {
  std::set<std::string> states;
  for (const Members& object : objects) {
    if (object.at("type") == "event" && object.at("site") == site) {
      EXPECT_EQ(object.count("time"), 1U);
      states.insert(object.at("state"));
    }
  }
  return states;
}

TEST(JsonOutput, APushWritesItsEventsAndASummaryAsJsonLines) {
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  const auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  const std::string address = "127.0.0.1:" + std::to_string(site->port());
  const ConsoleMachine console;
  const auto result = console.brisvane(
      {"console", "push", "--json", "--site", address, "--package", sourcePath("examples/package"), "--yes"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto objects = parsedLines(result.out);
  ASSERT_FALSE(objects.empty()) << result.out;
  const auto states = statesOf(objects, address);
  for (const char* state : {"connecting", "site-version", "transfer-begins", "file-sent", "all-files-sent",
                            "setup-begins", "setup-succeeded", "outcome"}) {
    EXPECT_EQ(states.count(state), 1U) << state << "\n" << result.out;
  }
  const Members& summary = objects.back();
  EXPECT_EQ(summary.at("type"), "summary");
  EXPECT_EQ(summary.at("status"), "0");
  EXPECT_NE(summary.at("sites").find("\"version_before\":\"1.0.0.0001\""), std::string::npos) << summary.at("sites");
  // The words are still there, on standard error.
  EXPECT_NE(result.err.find("console: setup succeeded on the site"), std::string::npos) << result.err;
  EXPECT_EQ(site->stop(), 0);
}

TEST(JsonOutput, AFleetPushNamesEachSiteAndEndsWithTheFleetsStatus) {
  const PlainSocket refusing = PlainSocket::boundOnly();
  const PlainSocket closing = PlainSocket::boundOnly();
  const std::string first = "127.0.0.1:" + std::to_string(refusing.port());
  const std::string second = "127.0.0.1:" + std::to_string(closing.port());
  const ConsoleMachine console;
  const auto result = console.brisvane({"console", "push", "--json", "--site", first, "--site", second, "--package",
                                        sourcePath("examples/package"), "--yes", "--retry-for", "0"});
  EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
  const auto objects = parsedLines(result.out);
  ASSERT_FALSE(objects.empty()) << result.out;
  for (const std::string& site : {first, second}) {
    EXPECT_EQ(statesOf(objects, site).count("outcome"), 1U) << site << "\n" << result.out;
  }
  EXPECT_EQ(objects.back().at("type"), "summary");
  EXPECT_EQ(objects.back().at("status"), "3");
  EXPECT_NE(objects.back().at("sites").find("\"address\":\"" + second + "\""), std::string::npos);
  EXPECT_NE(result.err.find("SITE"), std::string::npos) << "the table goes to standard error";
}

TEST(JsonOutput, StatusKeepsAHostileVersionExactAndTheLineValid) {
  const std::string version = std::string("1.0\x1b[2J\"\\\x01", 9) + "\xff";
  const HandPlayedSite site([&version](PlainSocket& peer) {
    if (HandPlayedSite::readVersionRequest(peer)) HandPlayedSite::sendVersion(peer, version);
  });
  const ConsoleMachine console;
  const auto result = console.brisvane({"console", "status", "--json", "--site", site.address()});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto objects = parsedLines(result.out);
  ASSERT_EQ(objects.size(), 3U) << result.out;
  EXPECT_EQ(objects[0].at("state"), "site-version");
  // The byte that is not UTF-8 comes back as the character of its value.
  EXPECT_EQ(objects[0].at("version"), version.substr(0, 9) + "\xc3\xbf");
  EXPECT_EQ(objects[2].at("type"), "summary");
  EXPECT_EQ(objects[2].at("status"), "0");
}

}  // namespace
}  // namespace testsupport
