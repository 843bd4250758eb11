#include "platform/posix/registry/RegistryWriteLock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/fs/CreationModes.h"

namespace platform {
namespace {

bool setLock(int fd, short type, bool wait) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  int result;
  do {
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &region);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

RegistryLockFile::RegistryLockFile(const std::string& databasePath)
    : fd_(open((databasePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, platform::kFileMode)) {}

RegistryWriteLock::RegistryWriteLock(const RegistryLockFile& file) : fd_(file.fd()) {
  if (fd_ >= 0 && !setLock(fd_, F_WRLCK, true)) fd_ = -1;
}

RegistryWriteLock::~RegistryWriteLock() {
  if (fd_ >= 0) setLock(fd_, F_UNLCK, false);
}

}  // namespace platform
