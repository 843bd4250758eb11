#include "update/DownloadFile.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "common/Configuration.h"
#include "platform/fs/CreationModes.h"
#include "platform/fs/NoFollow.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/ProgramName.h"

namespace brisvane {

platform::UniqueFd createDownloadFile(std::optional<platform::HeldFolder>& folder, const CString& entry) {
  const mode_t mode = platform::isProgramName(std::string_view(entry)) ? platform::kProgramMode : platform::kFileMode;
  if (folder) {
    platform::UniqueFd file = folder->createFile(entry, mode);
    if (file || errno != ENOENT) {
      return file;
    }
  }
  // The folder is made by the first file that finds it missing (or removed since),
  // not again for every file of a package.
  folder.reset();
  if (!platform::makeRealFolder(kDownloadFolder)) {
    return platform::UniqueFd();
  }
  folder = platform::HeldFolder::open(kDownloadFolder);
  if (!folder) {
    return platform::UniqueFd();
  }
  return folder->createFile(entry, mode);
}

CString downloadEntryName(const CString& name, bool receivedBefore) {
  if (!receivedBefore) {
    return name;
  }
  const std::string host = platform::toHostPath(std::string(CString(kDownloadFolder) + name));
  return CString(std::string(platform::splitLastComponent(host).second));
}

}  // namespace brisvane
