#pragma once

// The largest blocks a receiver accepts from the wire. A header announcing more (or
// a negative length) is refused as a bad header, before anything is allocated, by
// every endpoint that reads packets.

#include <climits>
#include <cstdint>

namespace brisvane {

inline constexpr std::int32_t kMaxInfoBytes = 1 << 20;          // 1 MiB
inline constexpr std::int32_t kDefaultMaxDataBytes = 1 << 30;   // 1 GiB
// The largest file one packet 102 carries: its length is a signed 32-bit count,
// header and name block included. Larger files go only in the extension's pieces.
inline constexpr std::uint64_t kLargestPacketFile = INT32_MAX - 4096;

// The data block limit: the environment's BRISVANE_MAX_DATA_BYTES when it holds a
// positive whole number (up to 2147483647; read once), else 1 GiB, unless set
// below. Any thread.
[[nodiscard]] std::int32_t maxDataBytes() noexcept;
// Replaces the limit for the process (tests); 0 or less goes back to the
// environment's or the default.
void setMaxDataBytes(std::int32_t limit) noexcept;

// The largest file a site takes in the extension's pieces: the environment's
// BRISVANE_MAX_FILE_BYTES when it holds a positive whole number (read once), else
// the data block limit, so that a site takes the same files either way unless told
// otherwise. Any thread.
[[nodiscard]] std::uint64_t maxFileBytes() noexcept;

// Both lengths lie between 0 and their limits.
[[nodiscard]] bool blockLengthsAcceptable(std::int32_t infoLength, std::int32_t dataLength) noexcept;

}  // namespace brisvane
