#include "platform/window/shared/ProcessIdentity.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace platform {
namespace {

// After the command name, which may hold anything but ends with the last ")", the
// fields are: state, then 18 others, then the start time.
constexpr int kStartTimeAfterState = 19;

std::optional<std::string> readStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

ProcessIdentity ProcessIdentity::current() {
  static const ProcessIdentity self{::getpid(), startTimeOf(::getpid()).value_or(0)};
  // A forked child is somebody else.
  if (self.pid != ::getpid()) return ProcessIdentity{::getpid(), startTimeOf(::getpid()).value_or(0)};
  return self;
}

std::optional<std::uint64_t> ProcessIdentity::startTimeOf(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto text = readStat(pid);
  if (!text) return std::nullopt;
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest(*text);
  rest.remove_prefix(close + 1);
  int field = -1;  // -1 before the state
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    if (token.empty()) break;
    ++field;
    if (field == 0 && (token == "Z" || token == "X" || token == "x")) return std::nullopt;
    if (field == kStartTimeAfterState) {
      std::uint64_t value = 0;
      const auto [ptr, error] = std::from_chars(token.data(), token.data() + token.size(), value);
      if (error != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

bool ProcessIdentity::alive() const {
  const auto started = startTimeOf(pid);
  return started && *started == startTime;
}

}  // namespace platform
