#include "platform/fs/PathMapping.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/fs/CreationModes.h"
#include "platform/fs/FolderCache.h"
#include "platform/fs/MachineRoot.h"
#include "platform/text/CodePage.h"

namespace platform {
namespace {

bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }

bool isLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

char lowerLetter(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }
char upperLetter(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

// The components between separators, empty ones dropped.
std::vector<std::string> splitComponents(std::string_view text) {
  const UINT codePage = platform::activeCodePage();
  std::vector<std::string> components;
  components.reserve(8);
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // A byte below 0x80 where a character starts is a character of its own in every code page.
    const std::size_t length = static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : charLengthAt(codePage, text, pos);
    if (length == 1 && isSeparator(text[pos])) {
      if (pos > start) components.emplace_back(text.substr(start, pos - start));
      start = pos + 1;
    }
    pos += length;
  }
  if (text.size() > start) components.emplace_back(text.substr(start));
  return components;
}

// Resolves "." and ".." by name; ".." never climbs above the first component.
std::vector<std::string> normalise(std::vector<std::string> components) {
  // Compacts in place: kept is the next slot to write and never passes the component being read.
  // For a, .., b it goes 1, 0, 1, so b moves to slot 0 and the list is cut to one entry.
  std::size_t kept = 0;
  for (std::string& component : components) {
    if (component == ".") continue;
    if (component == "..") {
      if (kept > 0) --kept;
      continue;
    }
    // Moving a string onto itself would leave its value unspecified, so a component already in its
    // place is left alone.
    if (&components[kept] != &component) components[kept] = std::move(component);
    ++kept;
  }
  components.resize(kept);
  return components;
}

// The components are as written: "." and ".." are still in them until normalise runs, which must
// come after a relative path has been anchored.
struct ParsedPath {
  enum class Base { Host, Drive, Relative } base;
  char drive;  // lower case, for Base::Drive
  std::vector<std::string> components;
};

ParsedPath parse(std::string_view path) {
  // The leading slash is tested first, so such a path never gets a drive. Further down, "C:x" and
  // "C:\x" both give drive c with the component x, as no separate current directory is kept for
  // each drive.
  if (!path.empty() && path.front() == '/') return {ParsedPath::Base::Host, 0, splitComponents(path)};
  if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
    return {ParsedPath::Base::Drive, lowerLetter(path[0]), splitComponents(path.substr(2))};
  }
  if (!path.empty() && path.front() == '\\') return {ParsedPath::Base::Drive, 'c', splitComponents(path)};
  return {ParsedPath::Base::Relative, 0, splitComponents(path)};
}

std::string drivesFolder() { return machineRoot() + "/drives"; }

std::string driveFolder(char drive) { return drivesFolder() + "/" + drive; }

void ensureDriveC() {
  const std::string folder = driveFolder('c');
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return;
  mkdir(drivesFolder().c_str(), kFolderMode);
  mkdir(folder.c_str(), kFolderMode);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entry of folder whose name equals name without regard to case; the first in
// case-insensitive order (then byte order) when several do.
std::optional<std::string> findIgnoringCase(const std::string& folder, const std::string& name) {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  // A folder that cannot be opened counts as having no match, so the caller keeps the name as
  // written.
  if (!dir) return std::nullopt;
  const auto* wanted = reinterpret_cast<const unsigned char*>(name.c_str());
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir.get())) {
    const auto* candidate = reinterpret_cast<const unsigned char*>(entry->d_name);
    if (_mbsicmp(candidate, wanted) != 0) continue;
    // readdir gives entries in no fixed order, so the whole folder is read and the lowest spelling
    // kept.
    if (!best || _mbscmp(candidate, reinterpret_cast<const unsigned char*>(best->c_str())) < 0) {
      best = entry->d_name;
    }
  }
  return best;
}

// Appends each component to base, taking an existing entry's own spelling when the
// name matches it only without regard to case.
std::string matchComponents(std::string base, std::span<const std::string> components) {
  // Once a component is missing nothing below it can exist, so the remaining ones are appended as
  // written without asking the file system again.
  bool stillExists = true;
  for (const std::string& component : components) {
    std::string exact = base + "/" + component;
    if (stillExists) {
      struct stat info {};
      // lstat lets a link whose target is missing count as an existing entry, so its name is still
      // matched.
      if (lstat(exact.c_str(), &info) == 0) {
        base = std::move(exact);
        continue;
      }
      // Only a missing entry calls for a search by case. Any other error, such as a denied folder,
      // ends the matching.
      if (errno == ENOENT) {
        if (auto match = findIgnoringCase(base, component)) {
          base += "/" + *match;
          continue;
        }
      }
      stillExists = false;
    }
    base = std::move(exact);
  }
  return base;
}

std::string joinHost(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string out;
  for (const std::string& component : components) out += "/" + component;
  return out;
}

// The drive letter and the components below it when hostPath (absolute, normalised)
// lies inside a drive folder of the machine root.
std::optional<std::pair<char, std::string_view>> insideDrive(std::string_view hostPath, const std::string& drives) {
  // The 2 stands for the slash and the drive letter. With drives /r/drives, the path /r/drives/c/a
  // gives c and "/a", and /r/drives/c gives c and an empty rest. The rest is a view into hostPath
  // and must not outlive it.
  if (hostPath.size() < drives.size() + 2 || hostPath.substr(0, drives.size()) != drives ||
      hostPath[drives.size()] != '/') {
    return std::nullopt;
  }
  const char letter = hostPath[drives.size() + 1];
  if (letter < 'a' || letter > 'z') return std::nullopt;
  const std::string_view rest = hostPath.substr(drives.size() + 2);
  // Without this test a folder such as /r/drives/cd would be taken for drive c.
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return std::pair{letter, rest};
}

std::string windowsForm(char letter, std::string_view rest) {
  std::string out{upperLetter(letter), ':', '\\'};
  for (const std::string& component : splitComponents(rest)) {
    if (out.back() != '\\') out += '\\';
    out += component;
  }
  return out;
}

std::string absoluteHost(std::string_view hostPath) {
  if (!hostPath.empty() && hostPath.front() == '/') return joinHost(normalise(splitComponents(hostPath)));
  std::vector<std::string> components = splitComponents(hostCurrentDirectory());
  for (std::string& component : splitComponents(hostPath)) components.push_back(std::move(component));
  return joinHost(normalise(components));
}

std::optional<std::string> realPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter. It
  // fails when the path does not exist, which gives nullopt.
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// A relative path as a drive path when the current directory lies inside a drive.
ParsedPath anchorRelative(ParsedPath parsed) {
  const std::string cwd = hostCurrentDirectory();
  std::vector<std::string> components;
  const std::string drives = drivesFolder();
  if (const auto drive = insideDrive(cwd, drives)) {
    components = splitComponents(drive->second);
    parsed.base = ParsedPath::Base::Drive;
    parsed.drive = drive->first;
  } else {
    components = splitComponents(cwd);
    parsed.base = ParsedPath::Base::Host;
  }
  // The current directory's components go in front, so that a ".." in the path can climb out of it
  // when the caller normalises. From /r/drives/c/games, "..\save" becomes games, .., save on drive
  // c and then just save.
  for (std::string& component : parsed.components) components.push_back(std::move(component));
  parsed.components = std::move(components);
  return parsed;
}

// Maps paths below the drives through the folder cache; the paths given to one
// mapper are matched against the folders as they were when the first was mapped.
class Mapper {
 public:
  [[nodiscard]] std::string toHost(std::string_view winPath);

 private:
  [[nodiscard]] std::string belowDrive(char drive, const std::vector<std::string>& components);
  [[nodiscard]] FolderCache::Lookup& lookup() {
    // Made on the first path that needs it, so empty and host paths do not touch the cache. It is
    // then kept for the mapper's lifetime, which gives a second path the same view of the folders.
    if (!lookup_) lookup_.emplace(FolderCache::instance());
    return *lookup_;
  }

  std::optional<FolderCache::Lookup> lookup_;
};

std::string Mapper::toHost(std::string_view winPath) {
  if (winPath.empty()) return {};
  ParsedPath parsed = parse(winPath);
  // A host path is neither normalised nor matched by case: "/a//b/../c" becomes "/a/b/../c", and
  // the kernel resolves the "..".
  if (parsed.base == ParsedPath::Base::Host) return joinHost(parsed.components);
  if (parsed.base == ParsedPath::Base::Relative) {
    parsed = anchorRelative(std::move(parsed));
    // Outside the drives the components start at the host root, so matching begins from an empty
    // base.
    if (parsed.base == ParsedPath::Base::Host) return matchComponents("", normalise(std::move(parsed.components)));
  }
  return belowDrive(parsed.drive, normalise(std::move(parsed.components)));
}

// matchComponents below a drive's folder, through the folders the cache holds as
// far as they reach; drive C's folder is made when it is missing.
std::string Mapper::belowDrive(char drive, const std::vector<std::string>& components) {
  const std::string folder = driveFolder(drive);
  std::optional<FolderMatch> held = lookup().match(folder, components);
  // Only drive C is created on demand, and the lookup is then repeated once. Other drives go
  // straight to the fallback below.
  if (!held && drive == 'c') {
    ensureDriveC();
    held = lookup().match(folder, components);
  }
  if (!held) return matchComponents(folder, components);
  // matched counts the leading components that hostPath already covers: with a, b, x and matched
  // at 2, only x is left.
  const std::span<const std::string> rest = std::span(components).subspan(held->matched);
  // The cache stopped without finding a name missing, so the file system decides the rest.
  if (!held->missing) return matchComponents(std::move(held->hostPath), rest);
  // The next name is known to be missing, so the rest is appended as written, with no further file
  // system calls.
  for (const std::string& component : rest) {
    held->hostPath += '/';
    held->hostPath += component;
  }
  return std::move(held->hostPath);
}

}  // namespace

std::string hostCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means only that the buffer is too small, so it is doubled and the call repeated; any
    // other error gives the empty string.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string toHostPath(std::string_view winPath) { return Mapper().toHost(winPath); }

std::string toHostFolderPath(const char* winPath) {
  std::string host = toHostPath(winPath != nullptr ? winPath : "");
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

std::pair<std::string, std::string> toHostPaths(std::string_view first, std::string_view second) {
  // One mapper serves both paths, so they share a single lookup.
  Mapper mapper;
  std::string firstHost = mapper.toHost(first);
  return {std::move(firstHost), mapper.toHost(second)};
}

std::string toWindowsPath(std::string_view hostPath) {
  const std::string absolute = absoluteHost(hostPath);
  const std::string drives = drivesFolder();
  // The comparison by text comes first because it needs no file system access and also works for a
  // path that does not exist yet.
  if (const auto drive = insideDrive(absolute, drives)) return windowsForm(drive->first, drive->second);
  // The root may be reached through a symbolic link (a temporary folder, say).
  const auto realDrives = realPath(drives);
  const auto realTarget = realPath(absolute);
  // Both sides must be resolved, or a link above the root would make them differ. A target that
  // does not exist cannot be resolved and comes back in host form.
  if (realDrives && realTarget) {
    if (const auto drive = insideDrive(*realTarget, *realDrives)) return windowsForm(drive->first, drive->second);
  }
  return absolute;
}

std::string toFullWindowsPath(std::string_view path) {
  if (path.empty()) return {};
  ParsedPath parsed = parse(path);
  if (parsed.base == ParsedPath::Base::Relative) {
    const std::string cwd = toWindowsPath(hostCurrentDirectory());
    // The current directory lies outside every drive, so there is no Windows form to build on and
    // the result is a host path.
    if (cwd.empty() || cwd.front() == '/') return absoluteHost(path);
    parsed.drive = lowerLetter(cwd.front());
    // Dropping the two characters of "C:" leaves "\games" from "C:\games", and the path's own
    // components follow it.
    std::vector<std::string> components = splitComponents(std::string_view(cwd).substr(2));
    for (std::string& component : parsed.components) components.push_back(std::move(component));
    parsed.components = std::move(components);
    parsed.base = ParsedPath::Base::Drive;
  }
  // Unlike toHostPath, this resolves "." and ".." in a host path too, by name and without
  // following links.
  if (parsed.base == ParsedPath::Base::Host) return joinHost(normalise(parsed.components));
  std::string out{upperLetter(parsed.drive), ':', '\\'};
  for (const std::string& component : normalise(parsed.components)) {
    if (out.back() != '\\') out += '\\';
    out += component;
  }
  return out;
}

bool isDriveRoot(std::string_view hostPath) {
  const std::string absolute = absoluteHost(hostPath);
  if (absolute == "/") return true;
  const auto drive = insideDrive(absolute, drivesFolder());
  // An empty rest means nothing follows the drive letter. Because the path was normalised,
  // /r/drives/c/ and /r/drives/c/a/.. count as the root as well.
  return drive && drive->second.empty();
}

std::pair<std::string_view, std::string_view> splitLastComponent(std::string_view path) {
  std::optional<std::size_t> lastSeparator;
  for (std::size_t pos = 0; pos < path.size();) {
    const std::size_t length = charLengthAt(path, pos);
    if (length == 1 && isSeparator(path[pos])) lastSeparator = pos;
    pos += length;
  }
  if (!lastSeparator) {
    // Without a separator the drive prefix is still the folder part. The returned views point into
    // path, so its characters must outlive them.
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') return {path.substr(0, 2), path.substr(2)};
    return {std::string_view{}, path};
  }
  // Keep the separator when it is the root's own ("\x", "C:\x", "/x").
  std::size_t folderEnd = *lastSeparator;
  while (folderEnd > 0 && isSeparator(path[folderEnd - 1])) --folderEnd;
  // For "C:\x" folderEnd is 2, right after the colon, so one more character is kept and the folder
  // is "C:\". For "C:\a\b" it is 4, which gives "C:\a" and "b".
  const bool rootSeparator = folderEnd == 0 || (folderEnd == 2 && path[1] == ':' && isLetter(path[0]));
  return {path.substr(0, rootSeparator ? folderEnd + 1 : folderEnd), path.substr(*lastSeparator + 1)};
}

}  // namespace platform
