#pragma once

// The rates of --bwlimit and --total-bwlimit: bytes a second, written as a whole
// number with an optional multiplier: k, M, G (1000, 1000², 1000³) or Ki, Mi, Gi
// (1024, 1024², 1024³). "500k" is 500 000 bytes a second, "2M" 2 000 000 (16 Mbit/s).

#include <cstdint>
#include <optional>
#include <string>

namespace hosts {

// The lowest cap taken: below it a packet's own headers would be most of the traffic.
inline constexpr std::uint64_t kLowestRate = 1000;

// None when the text is no rate, or one below kLowestRate or beyond 1000G.
[[nodiscard]] std::optional<std::uint64_t> parseRate(const std::string& text);

}  // namespace hosts
