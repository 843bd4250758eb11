/*
 * Reads a rate such as 500k or 2Mi into bytes a second: digits, then at most one unit, whose
 * letter case counts. Other text, or a rate out of range, gives no value.
 */
#include "hosts/RateOption.h"

#include <cctype>

namespace hosts {

std::optional<std::uint64_t> parseRate(const std::string& text) {
  constexpr std::uint64_t kHighest = 1000ULL * 1000 * 1000 * 1000;
  std::size_t at = 0;
  std::uint64_t number = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
    number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
    // Tested at every digit, so a long number cannot overflow.
    if (number > kHighest) return std::nullopt;
  }
  if (at == 0) return std::nullopt;
  const std::string unit = text.substr(at);
  std::uint64_t multiplier = 0;
  if (unit.empty()) multiplier = 1;
  else if (unit == "k") multiplier = 1000;
  else if (unit == "M") multiplier = 1000 * 1000;
  else if (unit == "G") multiplier = 1000 * 1000 * 1000;
  else if (unit == "Ki") multiplier = 1024;
  else if (unit == "Mi") multiplier = 1024 * 1024;
  else if (unit == "Gi") multiplier = 1024 * 1024 * 1024;
  else return std::nullopt;
  // Dividing avoids an oversized product: 1000G passes, 1001G does not.
  if (number > kHighest / multiplier) return std::nullopt;
  const std::uint64_t rate = number * multiplier;
  if (rate < kLowestRate) return std::nullopt;
  return rate;
}

}  // namespace hosts
