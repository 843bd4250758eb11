#pragma once

// Packets in words, for people watching a connection (the packet monitor): the
// names of the types the update conversation uses, and one line per packet whose
// every byte is safe to print on a terminal.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Api.h"
#include "transport/NetworkPacket.h"

namespace brisvane {

// How much of each block a description shows.
inline constexpr std::int32_t kDescribedInfoBytes = 1024;
inline constexpr std::int32_t kDescribedDataBytes = 16;

// The name of a packet type of the conversation ("version request", "busy"...), or
// null for a type the library does not use.
[[nodiscard]] BRISVANE_API const char* packetTypeName(std::int32_t type) noexcept;

// The bytes as a quoted text: printable ASCII as it is (with \" and \\), every
// other byte as \xNN.
[[nodiscard]] BRISVANE_API std::string escapedText(std::string_view bytes);

// The header in words: "100 (version request) info 0 data 0".
[[nodiscard]] BRISVANE_API std::string describeHeader(const Network_Packet& packet);

// One line, for example
//   101 (version reply) info 19 data 0 "VERSION 1.0.0.0001"
//   102 (file) info 15 data 10000 "FILENAME a.txt" 48 65 6c 6c 6f 0a 00 ff ...
// The info block is shown as its text, without the one terminating zero byte, up to
// kDescribedInfoBytes; the data block by its first kDescribedDataBytes in hex. "..."
// ends a block that is longer than what is shown.
[[nodiscard]] BRISVANE_API std::string describePacket(const Network_Packet& packet);

}  // namespace brisvane
