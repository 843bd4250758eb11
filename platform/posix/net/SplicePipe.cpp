/*
 * Moves a known number of bytes out of the pipe into a file, by splice where the file allows it
 * and through a buffer otherwise. The count must be what the pipe really holds. After a failed
 * splice or write the rest is discarded, so that it cannot end up in the next file.
 */
#include "platform/posix/net/SplicePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

namespace {

// /proc/sys/fs/pipe-max-size's default: the largest pipe a user without
// privileges may ask for.
constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kCopyBytes = std::size_t{64} << 10;

}  // namespace

std::optional<SplicePipe> SplicePipe::make() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::nullopt;
  }
  SplicePipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
  (void)::fcntl(pipe.writeEnd(), F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only takes more rounds
  return pipe;
}

int SplicePipe::drainInto(int fileDescriptor, std::size_t count) {
  while (count > 0) {
    const ssize_t moved = ::splice(read_.get(), nullptr, fileDescriptor, nullptr, count, SPLICE_F_MOVE);
    if (moved > 0) {
      count -= static_cast<std::size_t>(moved);
      continue;
    }
    // Zero means the pipe held less than count; errno is not set then, so EIO stands in.
    const int error = moved == 0 ? EIO : errno;
    if (error == EINTR) {
      continue;
    }
    // Earlier rounds have already lowered count, so the copy goes on where splice stopped.
    if (error == EINVAL) {
      return copyInto(fileDescriptor, count);  // a file that cannot be spliced into
    }
    discard(count);
    return error;
  }
  return 0;
}

int SplicePipe::copyInto(int fileDescriptor, std::size_t count) {
  std::vector<char> buffer(std::min(count, kCopyBytes));
  while (count > 0) {
    const ssize_t got = ::read(read_.get(), buffer.data(), std::min(count, buffer.size()));
    if (got <= 0) {
      return got == 0 ? EIO : errno;
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(fileDescriptor, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        const int error = put == 0 ? ENOSPC : errno;
        // The bytes just read have left the pipe: with count 100000 and 65536 read, 34464 remain
        // to be dropped.
        discard(count - static_cast<std::size_t>(got));
        return error;
      }
      written += put;
    }
    count -= static_cast<std::size_t>(got);
  }
  return 0;
}

void SplicePipe::discard(std::size_t count) {
  char scrap[4096];
  while (count > 0) {
    const ssize_t got = ::read(read_.get(), scrap, std::min(count, sizeof scrap));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // The pipe does not block, so an empty one ends the loop with EAGAIN instead of hanging.
    if (got <= 0) {
      return;
    }
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace platform
