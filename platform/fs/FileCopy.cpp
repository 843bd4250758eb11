#include "platform/fs/FileCopy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/sync/NoDestructor.h"

namespace platform {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 30;

// Errors that say "this way of copying is not available here", not that the copy failed.
bool unsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EBADF || error == ETXTBSY;
}

// Errors that say this pair of file systems never shares extents.
bool cannotClone(int error) { return error == EXDEV || error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS; }

// The pairs of devices known not to clone, so that copies between them do not ask
// each time; a device number later taken by another file system only misses out
// on cloning.
class CloneRefusals {
 public:
  [[nodiscard]] static CloneRefusals& instance() {
    static NoDestructor<CloneRefusals> refusals;
    return *refusals;
  }

  [[nodiscard]] bool known(dev_t from, dev_t to) {
    const std::lock_guard lock(mutex_);
    return std::find(pairs_.begin(), pairs_.end(), std::pair{from, to}) != pairs_.end();
  }
  void remember(dev_t from, dev_t to) {
    const std::lock_guard lock(mutex_);
    if (pairs_.size() < kMaxPairs) pairs_.emplace_back(from, to);
  }

 private:
  static constexpr std::size_t kMaxPairs = 64;
  std::mutex mutex_;
  std::vector<std::pair<dev_t, dev_t>> pairs_;  // guarded by mutex_
};

enum class Outcome { Done, Unsupported, Failed };

// Each step copies from *offset onward and leaves *offset where it stopped, so the
// next way can go on from there.
Outcome copyWithRange(int source, int destination, off_t size, off_t& offset) {
  for (;;) {
    // Asking once more at the size would only be told the end was reached.
    if (size > 0 && offset >= size) return Outcome::Done;
    loff_t in = offset;
    loff_t out = offset;
    const ssize_t copied = copy_file_range(source, &in, destination, &out, kChunk, 0);
    if (copied == 0) return Outcome::Done;
    if (copied < 0) {
      if (errno == EINTR) continue;
      return unsupported(errno) ? Outcome::Unsupported : Outcome::Failed;
    }
    offset += copied;
  }
}

Outcome copyWithSendfile(int source, int destination, off_t& offset) {
  if (lseek(destination, offset, SEEK_SET) < 0) return Outcome::Failed;
  for (;;) {
    off_t in = offset;
    const ssize_t copied = sendfile(destination, source, &in, kChunk);
    if (copied == 0) return Outcome::Done;
    if (copied < 0) {
      if (errno == EINTR) continue;
      return unsupported(errno) ? Outcome::Unsupported : Outcome::Failed;
    }
    offset += copied;
  }
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool copyWithReadWrite(int source, int destination, off_t offset) {
  if (lseek(source, offset, SEEK_SET) < 0 || lseek(destination, offset, SEEK_SET) < 0) return false;
  std::vector<char> buffer(std::size_t{1} << 18);
  for (;;) {
    const ssize_t got = read(source, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!writeAll(destination, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

}  // namespace

bool copyFileContents(int source, const struct stat& info, int destination, dev_t destinationDevice) {
  CloneRefusals& refusals = CloneRefusals::instance();
  if (!refusals.known(info.st_dev, destinationDevice)) {
    if (ioctl(destination, FICLONE, source) == 0) return true;
    if (cannotClone(errno)) refusals.remember(info.st_dev, destinationDevice);
  }
  // Some file systems make the in-kernel ways stop early without an error; a copy
  // short of the size the file had goes on by plain reads.
  const auto complete = [&](off_t offset) { return offset >= info.st_size; };
  off_t offset = 0;
  switch (copyWithRange(source, destination, info.st_size, offset)) {
    case Outcome::Done:
      if (complete(offset)) return true;
      break;
    case Outcome::Failed: return false;
    case Outcome::Unsupported: break;
  }
  switch (copyWithSendfile(source, destination, offset)) {
    case Outcome::Done:
      if (complete(offset)) return true;
      break;
    case Outcome::Failed: return false;
    case Outcome::Unsupported: break;
  }
  return copyWithReadWrite(source, destination, offset);
}

}  // namespace platform
