#include "update/HeldFolderFile.h"

#include <cerrno>

#include "platform/fs/NoFollow.h"

namespace brisvane {

namespace {

platform::UniqueFd fileIn(const platform::HeldFolder& folder, const char* name, mode_t mode, FileStart start) {
  return start == FileStart::KeepBytes ? folder.openFile(name, mode) : folder.createFile(name, mode);
}

}  // namespace

platform::UniqueFd fileInHeldFolder(std::optional<platform::HeldFolder>& folder, const char* path, const char* name,
                                    mode_t mode, FileStart start) {
  if (folder) {
    platform::UniqueFd file = fileIn(*folder, name, mode, start);
    if (file || errno != ENOENT) {
      return file;
    }
  }
  folder.reset();
  if (!platform::makeRealFolder(path)) {
    return platform::UniqueFd();
  }
  folder = platform::HeldFolder::open(path);
  if (!folder) {
    return platform::UniqueFd();
  }
  return fileIn(*folder, name, mode, start);
}

}  // namespace brisvane
