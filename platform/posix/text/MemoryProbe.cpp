#include "platform/text/MemoryProbe.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// The kernel reports an unreadable address as EFAULT.
Probe probe(const char* address, char* buffer, std::size_t count) {
  iovec local{buffer, count};
  iovec remote{const_cast<char*>(address), count};
  const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (copied == static_cast<ssize_t>(count)) return Probe::Readable;
  if (copied >= 0 || errno == EFAULT) return Probe::Unreadable;
  return Probe::Unknown;  // the call is not allowed here: trust the pointer
}

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace platform
