#pragma once

// Reading the small files of /proc that describe a process.

#include <string>

namespace platform {

// The whole file; empty when it cannot be read (another user's process, one that
// has just ended).
[[nodiscard]] std::string readProcFile(const std::string& path);

}  // namespace platform
