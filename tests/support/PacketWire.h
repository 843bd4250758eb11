#pragma once

// Packet headers as byte strings, for tests that play one end of the stream by
// hand. The bytes are the library's own encoding, which the transport tests pin
// byte by byte, so every hand-made peer speaks the one wire form. Needs the
// transport component.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "transport/PacketHeader.h"

namespace testsupport {

[[nodiscard]] inline std::string headerBytes(std::int32_t type, std::int32_t infoLength = 0,
                                             std::int32_t dataLength = 0) {
  const auto bytes = brisvane::encodeHeader({type, infoLength, dataLength});
  return std::string(bytes.begin(), bytes.end());
}

// The header at the start of wire; bytes missing from a short wire read as zero.
[[nodiscard]] inline brisvane::PacketHeader headerOf(std::string_view wire) {
  brisvane::PacketHeaderBytes bytes{};
  std::memcpy(bytes.data(), wire.data(), std::min(wire.size(), bytes.size()));
  return brisvane::decodeHeader(bytes);
}

}  // namespace testsupport
