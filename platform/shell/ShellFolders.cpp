/*
 * Lists drives and folders from the host directories behind the machine's Windows paths. A path is
 * mapped to its host form, checked on disk there, and for resolveFolder mapped back again. A
 * directory that cannot be opened gives an empty list, not an exception.
 */
#include "platform/shell/ShellFolders.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/fs/MachineRoot.h"
#include "platform/fs/PathMapping.h"

namespace platform {

namespace {

// A link to a directory counts as a folder, because is_directory follows links.
bool isFolder(const std::string& hostPath) {
  std::error_code error;
  return !hostPath.empty() && std::filesystem::is_directory(hostPath, error);
}

}  // namespace

std::vector<char> driveLetters() {
  (void)toHostPath("C:\\");  // drive C comes into being on first use
  std::vector<char> letters;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(machineRoot() + "/drives", error)) {
    const std::string name = entry.path().filename().string();
    // Only single lower-case letters name drives: "d" is listed as D, while "D" and "data" are
    // passed over.
    if (name.size() == 1 && std::islower(static_cast<unsigned char>(name[0])) && isFolder(entry.path().string())) {
      letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
    }
  }
  std::sort(letters.begin(), letters.end());
  return letters;
}

std::vector<std::string> subfolderNames(std::string_view folder) {
  std::vector<std::string> names;
  const std::string host = toHostPath(folder);
  if (!isFolder(host)) {
    return names;
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(host, error)) {
    if (isFolder(entry.path().string())) {
      names.push_back(entry.path().filename().string());
    }
  }
  // Names that differ only in case fall back to a plain comparison, so "Data" comes before "data"
  // whatever order the disk lists them in.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int folded = ::strcasecmp(a.c_str(), b.c_str());
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

std::optional<std::string> resolveFolder(std::string_view path) {
  if (path.empty()) {
    return std::nullopt;
  }
  const std::string host = toHostPath(path);
  if (!isFolder(host)) {
    return std::nullopt;
  }
  std::string windows = toWindowsPath(host);
  // A host folder whose Windows form does not start like "C:\" lies on no drive and is refused.
  if (windows.size() < 3 || windows[1] != ':' || windows[2] != '\\') {
    return std::nullopt;
  }
  return windows;
}

}  // namespace platform
