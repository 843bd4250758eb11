/*
 * Loops over write until the whole buffer is out, since one call may take just a part, and resumes
 * after signals.
 */
#include "signing/HostFileIo.h"

#include <unistd.h>

#include <cerrno>

namespace brisvane {

bool writeAll(int fd, const char* bytes, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const ssize_t put = ::write(fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace brisvane
