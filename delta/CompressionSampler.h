#pragma once

// Measures how a file compresses from a few slices of it (its start, middle and
// end), so a choice about the whole costs a fraction of compressing it. Any thread.

#include <cstdint>
#include <optional>

#include "delta/Compression.h"
#include "delta/TransferPolicy.h"

namespace brisvane::delta {

inline constexpr std::uint64_t kSampleSliceBytes = std::uint64_t{64} << 10;
inline constexpr int kSampleSlices = 3;

// Reads with pread, leaving the descriptor's offset alone; none when it cannot be read.
[[nodiscard]] std::optional<CompressionSample> sampleCompression(int fd, std::uint64_t size, Compressor& compressor);

}  // namespace brisvane::delta
