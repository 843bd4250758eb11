#include "platform/process/ProcessGroup.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <memory>

#include "platform/process/ProcessObject.h"
#include "platform/sync/KernelObject.h"

namespace platform {

bool terminateProcessGroup(HANDLE process, DWORD limit) {
  const auto object = std::dynamic_pointer_cast<ProcessObject>(lookupHandle(process));
  if (!object || object->processId() <= 0) return false;
  if (::killpg(object->processId(), SIGKILL) != 0 && errno != ESRCH) return false;
  // Polled rather than reaped: the caller's handle still says how it ended.
  pollfd ended{object->pollFd(), POLLIN, 0};
  while (::poll(&ended, 1, static_cast<int>(limit)) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace platform
