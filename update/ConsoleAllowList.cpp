#include "update/ConsoleAllowList.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

namespace brisvane {

namespace {

std::optional<std::uint32_t> parseAddress(std::string_view text) {
  // inet_pton needs a zero-terminated string, which a view into the middle of the list is not.
  const std::string copy(text);
  in_addr address{};
  if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) {
    return std::nullopt;
  }
  return ntohl(address.s_addr);
}

// Calls visit with each entry of a list text until it returns false.
template <typename Visit>
void forEachEntry(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of(" ,;\t\r\n", pos);
    const std::string_view entry = text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!entry.empty() && !visit(entry)) {
      return;
    }
  }
}

}  // namespace

std::optional<ConsoleAllowList::Range> ConsoleAllowList::parseRange(std::string_view entry) {
  const std::size_t slash = entry.find('/');
  const auto address = parseAddress(entry.substr(0, slash));
  if (!address) {
    return std::nullopt;
  }
  int prefix = 32;
  if (slash != std::string_view::npos) {
    const std::string_view digits = entry.substr(slash + 1);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || prefix < 0 || prefix > 32) {
      return std::nullopt;
    }
  }
  const std::uint32_t mask = prefix == 0 ? 0 : (0xFFFFFFFFu << (32 - prefix));
  return Range{*address & mask, mask};
}

ConsoleAllowList ConsoleAllowList::loopbackOnly() {
  ConsoleAllowList list;
  list.ranges_.push_back(Range{0x7F000000u, 0xFF000000u});
  list.loopbackOnly_ = true;
  return list;
}

ConsoleAllowList ConsoleAllowList::parse(std::string_view text) {
  ConsoleAllowList list;
  forEachEntry(text, [&list](std::string_view entry) {
    if (const auto range = parseRange(entry)) {
      list.ranges_.push_back(*range);
    }
    return true;
  });
  return list;
}

std::optional<std::string> ConsoleAllowList::firstBadEntry(std::string_view text) {
  std::optional<std::string> bad;
  forEachEntry(text, [&bad](std::string_view entry) {
    if (parseRange(entry)) {
      return true;
    }
    bad = std::string(entry);
    return false;
  });
  return bad;
}

bool ConsoleAllowList::allows(std::string_view address) const {
  auto value = parseAddress(address);
  if (!value) {
    return false;
  }
  for (const auto& range : ranges_) {
    if ((*value & range.mask) == range.network) {
      return true;
    }
  }
  return false;
}

}  // namespace brisvane
