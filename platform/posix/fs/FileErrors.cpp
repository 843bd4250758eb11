// Which of "file not found" and "path not found" a missing file is, asked of the
// host's folders.

#include "platform/fs/FileErrors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/PathMapping.h"

namespace platform {

DWORD winErrorFromErrno(int error, const std::string& hostPath) noexcept {
  if (error != ENOENT) return winErrorFromErrno(error);
  const auto [folder, name] = splitLastComponent(hostPath);
  if (folder.empty()) return ERROR_FILE_NOT_FOUND;
  struct stat info {};
  const std::string folderPath(folder);
  return stat(folderPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
