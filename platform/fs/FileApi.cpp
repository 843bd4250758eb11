#include "platform/fs/FileApi.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/fs/CreationModes.h"
#include "platform/fs/FileCopy.h"
#include "platform/fs/FileErrors.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/ProgramName.h"
#include "platform/sync/LastError.h"
#include "platform/sync/UniqueFd.h"

namespace {

using platform::failFromErrno;
using platform::failWith;

// Judged by the owner's bit alone, whoever runs the process: a file with mode 0464 is read-only
// here although its group may write.
bool readOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

std::string parentOf(const std::string& hostPath) {
  const std::string_view folder = platform::splitLastComponent(hostPath).first;
  return folder.empty() ? std::string(".") : std::string(folder);
}

// Closes fd, reporting a failed close (data that did not reach the file).
bool closeReporting(platform::UniqueFd& fd) { return ::close(fd.release()) == 0 || errno == EINTR; }

// A temporary file beside the destination that goes away unless it is kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& besides) {
    const std::string_view folder = platform::splitLastComponent(besides).first;
    // The same folder keeps both names on one file system, which rename needs. mkostemp overwrites
    // the X characters in path_ with the name it chose.
    path_ = (folder.empty() ? std::string(".") : std::string(folder)) + "/.copy-XXXXXX";
    fd_.reset(mkostemp(path_.data(), O_CLOEXEC));
    if (!fd_) path_.clear();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }

  [[nodiscard]] bool valid() const { return fd_.valid(); }
  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] bool close() { return closeReporting(fd_); }
  // After the rename the temporary name is free for others to use, so an emptied path_ tells the
  // destructor to remove nothing.
  void keep() { path_.clear(); }

 private:
  std::string path_;
  platform::UniqueFd fd_;
};

// The permission bits a copy gets: the source's, with execute added for a program's name.
mode_t copyMode(const struct stat& sourceInfo, const std::string& hostDestination) {
  // The set-user-ID, set-group-ID and sticky bits are left behind: 04755 becomes 0755.
  const mode_t mode = sourceInfo.st_mode & 0777;
  // No byte of a multibyte character is a "/", so the host path's last one ends the folder.
  const std::string_view name = std::string_view(hostDestination).substr(hostDestination.rfind('/') + 1);
  return platform::isProgramName(name) ? platform::executableMode(mode) : mode;
}

// Fills the empty file open at destination with the source's bytes, then gives it
// mode and the source's times; false with errno set on failure.
bool fillCopy(int source, const struct stat& sourceInfo, int destination, const struct stat& made, mode_t mode) {
  if (!platform::copyFileContents(source, sourceInfo, destination, made.st_dev)) return false;
  // A new file's mode is already right unless the umask or the folder took bits away.
  if ((made.st_mode & 07777) != mode && fchmod(destination, mode) != 0) return false;
  // Set last, because writing the contents would move the modification time again.
  const timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
  return futimens(destination, times) == 0;
}

// Copies into a destination that this call has just created; on failure the
// partial file goes again, as long as it is still the one made here.
BOOL copyIntoNewFile(int source, const struct stat& sourceInfo, platform::UniqueFd destination,
                     const std::string& hostDestination, mode_t mode) {
  struct stat made {};
  if (fstat(destination.get(), &made) != 0) {
    // Without the fstat result the file's identity is unknown, so the name is removed unchecked;
    // errno is saved first because unlink may change it.
    const int error = errno;
    unlink(hostDestination.c_str());
    return failWith(platform::winErrorFromErrno(error, hostDestination));
  }
  const bool filled = fillCopy(source, sourceInfo, destination.get(), made, mode);
  // closeReporting stands first so that the descriptor is closed even when filling failed.
  if (closeReporting(destination) && filled) return TRUE;
  const int error = errno;
  struct stat now {};
  if (lstat(hostDestination.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
    unlink(hostDestination.c_str());
  }
  return failWith(platform::winErrorFromErrno(error, hostDestination));
}

// Replaces an existing destination only once the whole copy is made beside it, so
// that a failed copy leaves it as it was.
BOOL replaceWithCopy(int source, const struct stat& sourceInfo, const std::string& hostDestination, mode_t mode) {
  struct stat existing {};
  // lstat looks at a link itself, whose mode on Linux has every write bit; the rename below then
  // replaces the link and not the file it leads to. An entry that has vanished meanwhile is no
  // obstacle.
  if (lstat(hostDestination.c_str(), &existing) == 0 && (S_ISDIR(existing.st_mode) || readOnly(existing))) {
    return failWith(ERROR_ACCESS_DENIED);
  }
  TemporaryFile copy(hostDestination);
  if (!copy.valid()) return failFromErrno(hostDestination);
  struct stat made {};
  // The close has to succeed before the rename, since a write error may show up only then. On each
  // failing return the TemporaryFile destructor removes the partial copy.
  if (fstat(copy.fd(), &made) != 0 || !fillCopy(source, sourceInfo, copy.fd(), made, mode) || !copy.close()) {
    return failFromErrno(hostDestination);
  }
  if (rename(copy.path().c_str(), hostDestination.c_str()) != 0) return failFromErrno(hostDestination);
  copy.keep();
  return TRUE;
}

// Copies hostSource to hostDestination (see CopyFileA); sets the last error on failure.
BOOL copyHostFile(const std::string& hostSource, const std::string& hostDestination, bool failIfExists) {
  const platform::UniqueFd source(open(hostSource.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!source) return failFromErrno(hostSource);
  struct stat sourceInfo {};
  if (fstat(source.get(), &sourceInfo) != 0) return failFromErrno(hostSource);
  if (S_ISDIR(sourceInfo.st_mode)) return failWith(ERROR_ACCESS_DENIED);
  const mode_t mode = copyMode(sourceInfo, hostDestination);

  // O_EXCL never takes over an existing entry, not even a dangling link.
  platform::UniqueFd fresh(open(hostDestination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
  // The descriptor of a creating open may write even when mode has no write bit, so a 0444 source
  // can be copied into a 0444 file in place.
  if (fresh) return copyIntoNewFile(source.get(), sourceInfo, std::move(fresh), hostDestination, mode);
  if (errno != EEXIST) return failFromErrno(hostDestination);
  // Tested only after the exclusive open has failed, so there is no gap between looking for the
  // file and creating it.
  if (failIfExists) return failWith(ERROR_FILE_EXISTS);
  return replaceWithCopy(source.get(), sourceInfo, hostDestination, mode);
}

// A rename that never replaces; nullopt when the file system cannot promise that.
std::optional<int> renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL can also mean a folder moved into itself; the plain rename tried next then gives the
  // same error.
  if (errno == EINVAL || errno == ENOSYS) return std::nullopt;
  return errno;
}

}  // namespace

BOOL DeleteFileA(LPCSTR fileName) {
  const std::string host = platform::toHostPath(fileName != nullptr ? fileName : "");
  if (host.empty()) return failWith(ERROR_PATH_NOT_FOUND);
  struct stat info {};
  if (lstat(host.c_str(), &info) != 0) return failFromErrno(host);
  // On the host, unlink asks for write permission on the folder, not on the file, so the read-only
  // rule has to be applied here. Because of lstat a link is judged and deleted itself, not its
  // target.
  if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && readOnly(info))) return failWith(ERROR_ACCESS_DENIED);
  if (unlink(host.c_str()) != 0) return failFromErrno(host);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
  const std::string host = platform::toHostPath(pathName != nullptr ? pathName : "");
  if (host.empty()) return failWith(ERROR_PATH_NOT_FOUND);
  struct stat info {};
  if (lstat(host.c_str(), &info) != 0) return failFromErrno(host);
  if (!S_ISDIR(info.st_mode)) return failWith(ERROR_DIRECTORY);
  if (readOnly(info) || platform::isDriveRoot(host)) return failWith(ERROR_ACCESS_DENIED);
  if (rmdir(host.c_str()) != 0) {
    return failWith(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                          : platform::winErrorFromErrno(errno, host));
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  const std::string host = platform::toHostPath(pathName != nullptr ? pathName : "");
  if (host.empty()) return failWith(ERROR_PATH_NOT_FOUND);
  if (mkdir(host.c_str(), platform::kFolderMode) != 0) {
    return failWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : platform::winErrorFromErrno(errno, host));
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  const auto [source, destination] = platform::toHostPaths(existingFileName != nullptr ? existingFileName : "",
                                                           newFileName != nullptr ? newFileName : "");
  if (source.empty() || destination.empty()) return failWith(ERROR_PATH_NOT_FOUND);
  return copyHostFile(source, destination, failIfExists != FALSE);
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
  auto [source, destination] = platform::toHostPaths(existingFileName != nullptr ? existingFileName : "",
                                                     newFileName != nullptr ? newFileName : "");
  if (source.empty() || destination.empty()) return failWith(ERROR_PATH_NOT_FOUND);
  struct stat from {};
  if (lstat(source.c_str(), &from) != 0) return failFromErrno(source);
  struct stat to {};
  if (lstat(destination.c_str(), &to) == 0) {
    if (to.st_dev != from.st_dev || to.st_ino != from.st_ino) return failWith(ERROR_ALREADY_EXISTS);
    // The destination names the source itself: a change of letter case only.
    const std::string_view wantedName = platform::splitLastComponent(newFileName).second;
    // The host path found for the destination may carry the letters already on disk, so the last
    // part is taken from the caller's own spelling. Moving a.txt to A.TXT could otherwise rename
    // a.txt to itself.
    destination = parentOf(destination) + "/" + std::string(wantedName);
    if (rename(source.c_str(), destination.c_str()) != 0) return failFromErrno(destination);
    return TRUE;
  }
  std::optional<int> error = renameNoReplace(source, destination);
  if (!error) {
    error = rename(source.c_str(), destination.c_str()) == 0 ? 0 : errno;
  }
  if (*error == 0) return TRUE;
  if (*error == EEXIST) return failWith(ERROR_ALREADY_EXISTS);
  if (*error == EXDEV && S_ISREG(from.st_mode)) {
    // Passing true keeps the promise not to replace. The source is deleted only after a complete
    // copy; if that delete fails, both files remain and the result is FALSE.
    if (!copyHostFile(source, destination, true)) return FALSE;
    if (unlink(source.c_str()) != 0) return failFromErrno(source);
    return TRUE;
  }
  return failWith(platform::winErrorFromErrno(*error, destination));
}

BOOL FlushFileBuffers(HANDLE file) {
  const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(file));
  if (fd < 0 || ::fsync(fd) != 0) return failWith(platform::winErrorFromErrno(fd < 0 ? EBADF : errno));
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
  const std::string host = platform::toHostPath(fileName != nullptr ? fileName : "");
  struct stat info {};
  // stat follows links, so the attributes are those of the target.
  if (host.empty() || stat(host.c_str(), &info) != 0) {
    failWith(host.empty() ? ERROR_PATH_NOT_FOUND : platform::winErrorFromErrno(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  return platform::attributesFromMode(info.st_mode);
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
  const std::string host = platform::toHostPath(fileName != nullptr ? fileName : "");
  if (host.empty()) return failWith(ERROR_PATH_NOT_FOUND);
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) return failFromErrno(host);
  const mode_t permissions = info.st_mode & 07777;
  // Setting and clearing are not exact opposites: 0664 with the flag becomes 0444, and 0444
  // without it becomes 0644, as only the owner's bit returns.
  const mode_t wanted =
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (permissions & ~mode_t{0222}) : (permissions | S_IWUSR);
  if (wanted != permissions && chmod(host.c_str(), wanted) != 0) return failFromErrno(host);
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  const std::string host = platform::hostCurrentDirectory();
  if (host.empty()) {
    failWith(platform::winErrorFromErrno(errno));
    return 0;
  }
  const std::string current = platform::toWindowsPath(host);
  // For a path of 6 characters a buffer of 7 is enough and 6 is returned; with a buffer of 6, or a
  // null one, nothing is copied and 7 is returned.
  if (buffer == nullptr || bufferLength < current.size() + 1) return static_cast<DWORD>(current.size() + 1);
  std::memcpy(buffer, current.c_str(), current.size() + 1);
  return static_cast<DWORD>(current.size());
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
  const std::string host = platform::toHostPath(pathName != nullptr ? pathName : "");
  if (host.empty()) return failWith(ERROR_PATH_NOT_FOUND);
  // A path that leads to something other than a folder gets ERROR_DIRECTORY.
  if (chdir(host.c_str()) != 0)
    return failWith(errno == ENOTDIR ? ERROR_DIRECTORY : platform::winErrorFromErrno(errno, host));
  return TRUE;
}
