#pragma once

// Writing whole buffers to host descriptors, for the key and manifest files.

#include <cstddef>

namespace brisvane {

// Writes all count bytes (retrying after signals); false, with errno set, on failure.
bool writeAll(int fd, const char* bytes, std::size_t count);

}  // namespace brisvane
