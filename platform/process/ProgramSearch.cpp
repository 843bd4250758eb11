/*
 * Turns a program name into the host path of an executable file, or into the error that best says
 * why there is none. findProgram first builds base paths: a single mapped path when the name
 * carries a folder or comes as an application name, else one for each search folder. Each base is
 * widened by candidatesFor and tested by classify, and the first runnable file wins. Files that
 * exist but cannot be run are remembered, so that they shape the error only when nothing better
 * turns up.
 */
#include "platform/process/ProgramSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/fs/PathMapping.h"

namespace platform {
namespace {

enum class Found { Missing, Unusable, Program };

// stat follows symbolic links, so a link to a program counts as the program. A directory, or a
// file without execute permission, is Unusable.
Found classify(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Found::Missing;
  if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) return Found::Unusable;
  return Found::Program;
}

// A drive prefix counts as a folder even without a slash: "C:tool" is taken as a path and not
// searched for in PATH.
bool hasFolder(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
}

// Looks at the last path part alone, so the dot in "/opt/v1.2/tool" does not count. A leading dot
// is no extension either (".tool"), but a trailing one is: "tool." gets no ".exe".
bool hasExtension(std::string_view hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  return dot != std::string_view::npos && dot != 0;
}

// The order is the order of preference: "tool" from a command line gives "tool", then "tool.exe".
std::vector<std::string> candidatesFor(const std::string& hostPath, ProgramNameFrom from) {
  std::vector<std::string> candidates{hostPath};
  if (from == ProgramNameFrom::CommandLine && !hasExtension(hostPath)) candidates.push_back(hostPath + ".exe");
  return candidates;
}

// With no slash, or with the root as the folder, there is nothing to test and the answer is true.
bool folderExists(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  struct stat info {};
  return ::stat(hostPath.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folders a bare name is looked for in.
std::vector<std::string> searchFolders() {
  std::vector<std::string> folders;
  if (std::string current = hostCurrentDirectory(); !current.empty()) folders.push_back(std::move(current));
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  // Empty entries are skipped: "/a::/b" gives "/a" and "/b". The last entry has no colon after it,
  // so the whole rest is removed and the loop ends.
  while (!rest.empty()) {
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    if (colon > 0) folders.emplace_back(rest.substr(0, colon));
    rest.remove_prefix(colon < rest.size() ? colon + 1 : colon);
  }
  return folders;
}

}  // namespace

ProgramLookup findProgram(std::string_view name, ProgramNameFrom from) {
  if (name.empty()) return {{}, ERROR_FILE_NOT_FOUND};
  std::vector<std::string> bases;
  const bool asPath = from == ProgramNameFrom::ApplicationName || hasFolder(name);
  if (asPath) {
    bases.push_back(toHostPath(name));
  } else {
    for (const std::string& folder : searchFolders()) bases.push_back(folder + "/" + std::string(name));
  }
  bool unusable = false;
  for (const std::string& base : bases) {
    for (const std::string& candidate : candidatesFor(base, from)) {
      switch (classify(candidate)) {
        case Found::Program: return {candidate, 0};
        // The search goes on, since a later folder may still hold a runnable file of that name.
        case Found::Unusable: unusable = true; break;
        case Found::Missing: break;
      }
    }
  }
  // A file that was found but cannot be run outranks the not-found errors.
  if (unusable) return {{}, ERROR_ACCESS_DENIED};
  // Applies to names taken as paths; a bare name that misses in all folders gets
  // ERROR_FILE_NOT_FOUND.
  if (asPath && !bases.empty() && !folderExists(bases.front())) return {{}, ERROR_PATH_NOT_FOUND};
  return {{}, ERROR_FILE_NOT_FOUND};
}

}  // namespace platform
