/*
 * Kills a batch of processes through their descriptors, then waits on those same descriptors until
 * each has reported its end.
 */
#include "platform/process/ProcessEnd.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

UniqueFd openProcessDescriptor(int pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

bool killAndWait(const std::vector<UniqueFd>& processes, const Deadline& deadline) {
  std::vector<pollfd> fds;
  for (const UniqueFd& process : processes) {
    ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
    fds.push_back({process.get(), POLLIN, 0});
  }
  std::size_t ended = 0;
  while (ended < fds.size()) {
    // Worked out afresh each round, so an interrupting signal or one process's end does not
    // stretch the wait.
    const PollTimeout timeout = pollTimeoutUntil(deadline);
    const int ready = ::ppoll(fds.data(), fds.size(), timeout.pointer, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (pollfd& fd : fds) {
      if (fd.fd >= 0 && fd.revents != 0) {
        // An ended process stays readable; left in the set, it would be counted again in the next
        // round.
        fd.fd = -1;  // ppoll skips negative descriptors
        ++ended;
      }
    }
  }
  return true;
}

}  // namespace platform
