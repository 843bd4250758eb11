/*
 * Searches a folder tree breadth first for a file by name. A queue holds folders with their depth;
 * each is listed, sorted and checked, and its subfolders join the back, so a match nearer the top
 * wins. One counter runs over all folders and bounds the whole search.
 */
#include "sitecache/InstalledFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace brisvane {

std::optional<std::string> findInstalledFile(const std::string& productHostFolder, std::string_view name) {
  std::deque<std::pair<std::string, int>> folders{{productHostFolder, 0}};
  int looked = 0;
  while (!folders.empty()) {
    const auto [folder, depth] = folders.front();
    folders.pop_front();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      continue;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
      // The count includes "." and "..". The names gathered before the limit are still checked
      // below, and only then does the search stop.
      if (++looked > kInstalledSearchEntries) break;
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    std::optional<std::string> other;
    for (const std::string& entry : names) {
      struct stat info {};
      if (::fstatat(::dirfd(listing), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // The starting folder has depth 0, so a limit of 4 lists folders at depths 0 to 3.
      if (S_ISDIR(info.st_mode) && depth + 1 < kInstalledSearchDepth) {
        folders.emplace_back(folder + "/" + entry, depth + 1);
      } else if (S_ISREG(info.st_mode) && entry.size() == name.size()) {
        if (entry == name) {
          ::closedir(listing);
          return folder + "/" + entry;
        }
        // Only remembered for now, because an exact name may still follow in this folder.
        if (!other && ::strncasecmp(entry.data(), name.data(), name.size()) == 0) other = folder + "/" + entry;
      }
    }
    ::closedir(listing);
    if (other) return other;
    if (looked > kInstalledSearchEntries) break;
  }
  return std::nullopt;
}

}  // namespace brisvane
