#pragma once

// Copies the bytes of one open file into another, the fastest way the two file
// systems allow: a shared-extent clone, then copy_file_range, then sendfile, then
// plain reads and writes. Any thread.

#include <sys/stat.h>

namespace platform {

// Copies from the start of source (whose fstat is sourceInfo) to the start of an
// empty destination on the device destinationDevice; on failure returns false
// with errno set. A source that reports a size is copied up to that size.
[[nodiscard]] bool copyFileContents(int source, const struct stat& sourceInfo, int destination,
                                    dev_t destinationDevice);

}  // namespace platform
