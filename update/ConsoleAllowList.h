#pragma once

// Which consoles may update a site. Any console that reaches the site's port could
// make it run a program, so the site serves only the consoles its setting
// "AllowedConsoles" names (read and stored by SiteSettings): a list of
// IPv4 addresses or address/prefix ranges separated by spaces, commas or semicolons
// (for example "192.168.1.20 10.1.0.0/16"). Without the value only the loopback range
// 127.0.0.0/8 is served.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Api.h"
#include "platform/text/String.h"

namespace brisvane {

class BRISVANE_API ConsoleAllowList {
 public:
  // Parses a list text; entries that are not addresses or ranges are skipped.
  [[nodiscard]] static ConsoleAllowList parse(std::string_view text);
  [[nodiscard]] static ConsoleAllowList loopbackOnly();
  // The first entry of a list text that is neither an address nor a range, so that
  // an operator's typing error is refused instead of stored (a list the site reads
  // skips it, and may then serve nobody); none when every entry is good.
  [[nodiscard]] static std::optional<std::string> firstBadEntry(std::string_view text);

  [[nodiscard]] bool allows(std::string_view address) const;
  [[nodiscard]] bool isLoopbackOnly() const { return loopbackOnly_; }

 private:
  struct Range {
    std::uint32_t network;
    std::uint32_t mask;
  };
  [[nodiscard]] static std::optional<Range> parseRange(std::string_view entry);

  std::vector<Range> ranges_;
  bool loopbackOnly_ = false;
};

}  // namespace brisvane
