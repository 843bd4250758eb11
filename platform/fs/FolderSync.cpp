#include "platform/fs/FolderSync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/fs/PathMapping.h"
#include "platform/sync/UniqueFd.h"

namespace platform {
namespace {

bool synced(const UniqueFd& fd) { return fd && ::fsync(fd.get()) == 0; }

std::string parentOf(const std::string& host) {
  std::string_view path = host;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

// The tree below an open folder, then the folder itself; the descriptor is the caller's.
bool syncBelow(int folder) {
  const int listed = ::dup(folder);
  if (listed < 0) return false;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const UniqueFd child(::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      ok = child && syncBelow(child.get()) && ok;
    } else if (S_ISREG(info.st_mode)) {
      ok = synced(UniqueFd(::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC))) && ok;
    }
  }
  ::closedir(entries);
  return ::fsync(folder) == 0 && ok;
}

}  // namespace

bool syncFolder(const char* path) {
  return synced(UniqueFd(::open(toHostPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

bool syncParentFolder(const char* path) {
  return synced(UniqueFd(::open(parentOf(toHostPath(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

bool syncFile(const char* path) {
  return synced(UniqueFd(::open(toHostPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)));
}

bool syncTree(const char* path) {
  const UniqueFd folder(::open(toHostPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder && syncBelow(folder.get());
}

}  // namespace platform
