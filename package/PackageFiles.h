#pragma once

// The files of a selected package as they travel: each by its full path and the bare
// name it arrives by on the site, in the order of the package's folder walk
// (CPackageManager::GetPackFileList). The one walk that the console's check, its send
// and the signer all read.

#include <vector>

#include "platform/Api.h"
#include "platform/text/String.h"

class CPackageManager;

namespace brisvane {

struct ListedFile {
  CString path;  // the full path, as the package manager gives it
  CString name;  // the bare name
};

// Empty when the package has no file (or none is selected).
[[nodiscard]] BRISVANE_API std::vector<ListedFile> listPackageFiles(CPackageManager& package);

}  // namespace brisvane
