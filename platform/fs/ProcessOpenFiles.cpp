/*
 * Searches /proc for another process that has a given device and inode open. Each numeric
 * directory is taken as a process, each of its descriptors is compared by stat, and just for a
 * match is the access mode read from fdinfo. The first fitting descriptor ends the search.
 * Whatever cannot be opened or read counts as not open, so false means that none was found, not
 * that none exists.
 */
#include "platform/fs/ProcessOpenFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sync/UniqueFd.h"

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// The open flags of one descriptor from its fdinfo ("flags:\t0100002"), or -1.
int descriptorFlags(int fdinfoDir, const char* fdName) {
  const UniqueFd info(openat(fdinfoDir, fdName, O_RDONLY | O_CLOEXEC));
  if (!info) return -1;
  char text[512];
  ssize_t length;
  do {
    length = read(info.get(), text, sizeof text - 1);
  } while (length < 0 && errno == EINTR);
  if (length <= 0) return -1;
  const std::string_view content(text, static_cast<std::size_t>(length));
  const std::size_t at = content.find("flags:");
  if (at == std::string_view::npos) return -1;
  // from_chars skips no white space, so the tab after the colon has to be passed by hand.
  // "flags:\t0100002" then parses in base 8, and masking with O_ACCMODE leaves 2, O_RDWR.
  std::size_t digits = at + 6;
  while (digits < content.size() && (content[digits] == '\t' || content[digits] == ' ')) ++digits;
  int flags = 0;
  const auto [end, error] = std::from_chars(content.data() + digits, content.data() + content.size(), flags, 8);
  return error == std::errc{} ? flags : -1;
}

bool accessMatches(int flags, const OpenAccessQuery& query) {
  // An O_PATH descriptor can neither read nor write, yet its access bits are 0 and would pass for
  // O_RDONLY.
  if (flags < 0 || (flags & O_PATH) != 0) return false;
  const int mode = flags & O_ACCMODE;
  const bool writes = mode == O_WRONLY || mode == O_RDWR;
  const bool reads = mode == O_RDONLY || mode == O_RDWR;
  return (query.writers && writes) || (query.readers && reads);
}

bool processHasOpen(int procDir, const char* pid, const OpenAccessQuery& query) {
  const std::string fdPath = std::string(pid) + "/fd";
  const int fdDirFd = openat(procDir, fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdDirFd < 0) return false;
  // On success the stream owns fdDirFd and closes it, so it is closed by hand just on failure. The
  // number stays usable for fstatat while fdDir lives.
  const DirPtr fdDir(fdopendir(fdDirFd));
  if (!fdDir) {
    close(fdDirFd);
    return false;
  }
  UniqueFd fdinfoDir;
  while (const dirent* entry = readdir(fdDir.get())) {
    if (!isNumber(entry->d_name)) continue;
    struct stat target {};
    // Flags 0 follow the link to the open file itself. A descriptor closed since readdir fails
    // here and is skipped.
    if (fstatat(fdDirFd, entry->d_name, &target, 0) != 0) continue;
    if (target.st_dev != query.device || target.st_ino != query.inode) continue;
    if (!fdinfoDir) {
      const std::string fdinfoPath = std::string(pid) + "/fdinfo";
      fdinfoDir.reset(openat(procDir, fdinfoPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fdinfoDir) return false;
    }
    if (accessMatches(descriptorFlags(fdinfoDir.get(), entry->d_name), query)) return true;
  }
  return false;
}

}  // namespace

bool otherProcessHasOpen(const OpenAccessQuery& query) {
  const int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return false;
  const DirPtr proc(fdopendir(procFd));
  if (!proc) {
    close(procFd);
    return false;
  }
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(proc.get())) {
    if (!isNumber(entry->d_name) || self == entry->d_name) continue;
    if (processHasOpen(procFd, entry->d_name, query)) return true;
  }
  return false;
}

}  // namespace platform
