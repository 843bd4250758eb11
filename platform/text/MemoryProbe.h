#pragma once

// Reading memory that may not be there, through the system, which reports an
// unreadable address instead of faulting. Each backend has its own way. Any thread.

#include <cstddef>

namespace platform {

enum class Probe { Readable, Unreadable, Unknown };

// Copies count bytes from address into buffer. Unknown when the system does not
// allow the probe here: the caller then trusts the pointer.
[[nodiscard]] Probe probe(const char* address, char* buffer, std::size_t count);

// The size of a page of memory, the unit in which memory is readable or not.
[[nodiscard]] std::size_t pageSize();

}  // namespace platform
