#include "platform/fs/HeldFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs/PathMapping.h"

namespace platform {

std::optional<HeldFolder> HeldFolder::open(const char* path) {
  const std::string host = toHostFolderPath(path);
  if (host.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  UniqueFd fd(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EPERM;
    return std::nullopt;
  }
  return HeldFolder(std::move(fd));
}

UniqueFd HeldFolder::createFile(const char* name, mode_t mode) const {
  constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  // Another process may make the name again between the removal and the create; a
  // few rounds settle it.
  for (int round = 0; round < 8; ++round) {
    UniqueFd fd(::openat(fd_.get(), name, kFlags, mode));
    if (fd || errno != EEXIST) return fd;
    if (::unlinkat(fd_.get(), name, 0) != 0 && errno != ENOENT) return UniqueFd();
  }
  errno = EEXIST;
  return UniqueFd();
}

UniqueFd HeldFolder::openFile(const char* name, mode_t mode) const {
  UniqueFd fd(::openat(fd_.get(), name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (fd && fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags != -1 && fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
  }
  fd.reset();
  return createFile(name, mode);
}

bool HeldFolder::holdsFile(const char* name) const {
  struct stat info {};
  return ::fstatat(fd_.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::unordered_set<std::string>> HeldFolder::fileNames() const {
  // A descriptor of its own: the listing moves its position.
  const int listed = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const folder = listed < 0 ? nullptr : ::fdopendir(listed);
  if (folder == nullptr) {
    if (listed >= 0) ::close(listed);
    return std::nullopt;
  }
  std::unordered_set<std::string> names;
  // A listing cut short by an error is no listing: what it missed would count as absent.
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_type == DT_REG || (entry->d_type == DT_UNKNOWN && holdsFile(entry->d_name))) {
      names.emplace(entry->d_name);
    }
    errno = 0;
  }
  const bool whole = errno == 0;
  ::closedir(folder);
  if (!whole) return std::nullopt;
  return names;
}

bool HeldFolder::removeFile(const char* name) const {
  return ::unlinkat(fd_.get(), name, 0) == 0 || errno == ENOENT;
}

bool HeldFolder::sync() const { return ::fsync(fd_.get()) == 0; }

bool HeldFolder::isAt(const char* path) const {
  const std::string host = toHostFolderPath(path);
  struct stat held {};
  struct stat there {};
  return !host.empty() && fstat(fd_.get(), &held) == 0 && lstat(host.c_str(), &there) == 0 &&
         S_ISDIR(there.st_mode) && held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace platform
