#pragma once

// What other processes of this host hold open, read from /proc.
//
// A writer that knows nothing of locks (a shell script with "> file") is still seen:
// each /proc/PID/fd entry is compared by device and inode with the file, and its
// access mode is read from /proc/PID/fdinfo. Processes whose descriptors this
// process may not inspect are passed over. Any thread.

#include <sys/types.h>

namespace platform {

struct OpenAccessQuery {
  dev_t device;
  ino_t inode;
  bool writers;  // look for descriptors open for writing
  bool readers;  // look for descriptors open for reading
};

// True when a process other than this one has the file open in a way the query looks for.
[[nodiscard]] bool otherProcessHasOpen(const OpenAccessQuery& query);

}  // namespace platform
