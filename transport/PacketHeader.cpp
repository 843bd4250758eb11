/*
 * Converts a packet header to and from its 12 stream bytes by shifting, so the result doesn't
 * depend on the machine's byte order.
 */
#include "transport/PacketHeader.h"

namespace brisvane {

namespace {

void put(char* at, std::int32_t value) noexcept {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: 300 (0x12C) is stored as 2C 01 00 00.
    at[i] = static_cast<char>((bits >> (8 * i)) & 0xFFU);
  }
}

std::int32_t get(const char* at) noexcept {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    // Without the unsigned char step, a byte of 0x80 or more could be sign-extended and set all
    // the higher bits.
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  }
  return static_cast<std::int32_t>(bits);
}

}  // namespace

PacketHeaderBytes encodeHeader(const PacketHeader& header) noexcept {
  PacketHeaderBytes bytes{};
  put(bytes.data(), header.type);
  put(bytes.data() + 4, header.infoLength);
  put(bytes.data() + 8, header.dataLength);
  return bytes;
}

PacketHeader decodeHeader(const PacketHeaderBytes& bytes) noexcept {
  return PacketHeader{get(bytes.data()), get(bytes.data() + 4), get(bytes.data() + 8)};
}

}  // namespace brisvane
