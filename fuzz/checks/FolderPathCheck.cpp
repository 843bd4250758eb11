/*
 * Asks MakeFolderPath to judge a path without making it, then checks the verdict against the disk
 * and against IsValidFolderName for each name in the path.
 */
#include "fuzz/checks/FuzzChecks.h"

#include <string>

#include "dir/FolderPath.h"
#include "platform/fs/Io.h"

namespace fuzzchecks {

std::string checkFolderPath(std::string_view bytes) {
  const std::string path(bytes.substr(0, bytes.find('\0')));
  const bool existed = _access(path.c_str(), 0) == 0;
  const int answer = MakeFolderPath(path.c_str(), 1);
  if (answer != 0 && answer != 1) return "judging only gave " + std::to_string(answer);
  if (!existed && _access(path.c_str(), 0) == 0) return "judging only created [" + path + "]";
  // A three-character path has no names after its prefix, so it may end in a backslash.
  if (answer != 0 || path.size() == 3) return {};
  if (path.size() < 3 || path.back() == '\\') return "an acceptable path ends in a backslash or is too short";
  // For C:\a\b the names start at 3 and 5; start then becomes 7, past the size of 6, and the loop
  // ends.
  std::size_t start = 3;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string name = path.substr(start, end - start);
    if (IsValidFolderName(name.c_str()) == 0) {
      return "an acceptable path holds the refused folder name [" + name + "]";
    }
    start = end + 1;
  }
  return {};
}

}  // namespace fuzzchecks
