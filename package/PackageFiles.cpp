/*
 * Walks the package folder twice, for full paths and for bare names, and pairs the results by
 * number.
 */
#include "package/PackageFiles.h"

#include <utility>

#include "package/PackageManager.h"
#include "parse/Parse.h"

namespace brisvane {

std::vector<ListedFile> listPackageFiles(CPackageManager& package) {
  CParse paths;
  CParse names;
  if (package.GetPackFileList(&paths, 1) != 0 || package.GetPackFileList(&names, 0) != 0) {
    return {};
  }
  std::vector<ListedFile> files;
  files.reserve(static_cast<std::size_t>(paths.GetPropertyCnt()));
  for (long i = 0; i < paths.GetPropertyCnt(); ++i) {
    // Both lists number the walk from "0", so key "2" is the third file in each.
    CString key;
    key.Format("%ld", i);
    ListedFile file;
    paths.GetProperty(key, file.path);
    names.GetProperty(key, file.name);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace brisvane
