#pragma once

// Host file descriptors as sources and sinks of the delta jobs.

#include <cstdint>
#include <optional>

#include "delta/RsyncJob.h"

namespace brisvane::delta {

// The file's length, none when it cannot be asked.
[[nodiscard]] std::optional<std::uint64_t> fileSize(int fd);
// Reads the descriptor from where it stands to its end (retrying after signals).
[[nodiscard]] ByteSource fileSource(int fd);
// Writes everything to the descriptor; refuses once more than maxBytes came.
[[nodiscard]] ByteSink fileSink(int fd, std::uint64_t maxBytes);

}  // namespace brisvane::delta
