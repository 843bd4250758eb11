#pragma once

// Copies the bytes of one open file into another, the fastest way the two file
// systems allow: a shared-extent clone, then copy_file_range, then sendfile, then
// plain reads and writes. Any thread.

namespace platform {

// Copies from the start of source to the start of an empty destination; on
// failure returns false with errno set.
[[nodiscard]] bool copyFileContents(int source, int destination);

}  // namespace platform
