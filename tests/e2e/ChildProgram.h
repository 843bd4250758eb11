#pragma once

// The suite's child programs (a site, a site's application) are the shared ones.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/ChildProgram.h"

namespace testsupport {

inline constexpr std::chrono::milliseconds kPatience = kChildPatience;

// Whether a process (any, not only a child of ours) has ended, or is gone, within
// the suite's patience: a wait for its end, not a look now and then.
inline bool hasEnded(pid_t id) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, id, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ended{fd, POLLIN, 0};
  const bool gone = ::poll(&ended, 1, static_cast<int>(kPatience.count())) == 1;
  ::close(fd);
  return gone;
}

}  // namespace testsupport
