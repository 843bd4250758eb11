#pragma once

// The 12 header bytes of a packet on the stream: type, info length and data
// length, each a signed 32-bit little-endian number, whatever the machine's order.

#include <array>
#include <cstdint>

namespace brisvane {

inline constexpr int kPacketHeaderBytes = 12;

struct PacketHeader {
  std::int32_t type = 0;
  std::int32_t infoLength = 0;
  std::int32_t dataLength = 0;
};

using PacketHeaderBytes = std::array<char, kPacketHeaderBytes>;

[[nodiscard]] PacketHeaderBytes encodeHeader(const PacketHeader& header) noexcept;
[[nodiscard]] PacketHeader decodeHeader(const PacketHeaderBytes& bytes) noexcept;

}  // namespace brisvane
