#include "platform/fs/NoFollow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs/CreationModes.h"
#include "platform/fs/PathMapping.h"

namespace platform {

bool isSymbolicLink(const char* path) {
  const std::string host = toHostFolderPath(path);
  struct stat info {};
  return !host.empty() && lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool makeRealFolder(const char* path) {
  const std::string host = toHostFolderPath(path);
  if (host.empty()) return false;
  struct stat info {};
  if (lstat(host.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    if (!S_ISLNK(info.st_mode) || unlink(host.c_str()) != 0) return false;
  }
  if (mkdir(host.c_str(), kFolderMode) == 0) return true;
  return errno == EEXIST && lstat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform
