#pragma once

// The environment a started program gets: the caller's own (or the block the
// caller gives, "NAME=value\0...\0\0"), with BRISVANE_ROOT naming the machine root
// so that the program shares the machine.

#include <string>
#include <vector>

namespace platform {

inline constexpr std::size_t kMaxEnvironmentBlock = 1 << 20;

// `block` null takes the process's environment (read at the call). A block is read
// up to its empty entry, and no further than kMaxEnvironmentBlock bytes.
[[nodiscard]] std::vector<std::string> childEnvironment(const char* block, const std::string& machineRoot);

}  // namespace platform
