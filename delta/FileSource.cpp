/*
 * Adapts host descriptors to the sources and sinks of librsync jobs, repeating calls that a signal
 * interrupted. The descriptors are neither owned nor closed here, so the caller keeps them open
 * while the returned functions are in use.
 */
#include "delta/FileSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace brisvane::delta {

std::optional<std::uint64_t> fileSize(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

ByteSource fileSource(int fd) {
  return [fd](std::span<unsigned char> buffer) -> long {
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      return static_cast<long>(got);
    }
  };
}

ByteSink fileSink(int fd, std::uint64_t maxBytes) {
  // Copying a std::function copies its captures, so the count is shared: all copies of one sink
  // draw on the same budget.
  auto written = std::make_shared<std::uint64_t>(0);
  return [fd, maxBytes, written](std::span<const unsigned char> bytes) {
    // A batch that would pass the limit is refused before any of it is written.
    if (bytes.size() > maxBytes - *written) return false;
    *written += bytes.size();
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    return true;
  };
}

}  // namespace brisvane::delta
