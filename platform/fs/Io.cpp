#include "platform/fs/Io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs/CreationModes.h"
#include "platform/fs/PathMapping.h"

namespace {

int failWithErrno(int error) {
  errno = error;
  return -1;
}

bool readOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

// A null path is treated as an empty one, which maps to an empty host path and so ends in ENOENT.
std::string hostPathOf(const char* path) { return platform::toHostPath(path != nullptr ? path : ""); }

}  // namespace

int _access(const char* path, int mode) {
  if ((mode & ~6) != 0) return failWithErrno(EINVAL);
  const std::string host = hostPathOf(path);
  struct stat info {};
  if (host.empty()) return failWithErrno(ENOENT);
  if (stat(host.c_str(), &info) != 0) return -1;
  // The mode bit is tested as well because access() grants root write permission whatever the bit
  // says.
  if ((mode & 2) != 0 && (readOnly(info) || access(host.c_str(), W_OK) != 0)) return failWithErrno(EACCES);
  if ((mode & 4) != 0 && access(host.c_str(), R_OK) != 0) return failWithErrno(EACCES);
  return 0;
}

int _mkdir(const char* path) {
  const std::string host = hostPathOf(path);
  if (host.empty()) return failWithErrno(ENOENT);
  return mkdir(host.c_str(), platform::kFolderMode);
}

int _unlink(const char* path) {
  const std::string host = hostPathOf(path);
  struct stat info {};
  if (host.empty()) return failWithErrno(ENOENT);
  if (lstat(host.c_str(), &info) != 0) return -1;
  // lstat judges a link itself, so a link to a folder passes this test and is unlinked.
  if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && readOnly(info))) return failWithErrno(EACCES);
  return unlink(host.c_str());
}

int _rmdir(const char* path) {
  const std::string host = hostPathOf(path);
  struct stat info {};
  if (host.empty()) return failWithErrno(ENOENT);
  if (lstat(host.c_str(), &info) != 0) return -1;
  if (!S_ISDIR(info.st_mode)) return failWithErrno(ENOTDIR);
  if (readOnly(info) || platform::isDriveRoot(host)) return failWithErrno(EACCES);
  // POSIX lets rmdir report a folder that is not empty as either EEXIST or ENOTEMPTY; callers see
  // only the latter.
  if (rmdir(host.c_str()) != 0) return failWithErrno(errno == EEXIST ? ENOTEMPTY : errno);
  return 0;
}
