#include "platform/fs/MachineRoot.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fs/CreationModes.h"

namespace platform {
namespace {

std::mutex g_rootMutex;
std::optional<std::string> g_root;  // guarded by g_rootMutex

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so found must be checked too.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

std::string rootFromEnvironment() {
  if (const char* root = std::getenv("BRISVANE_ROOT"); root != nullptr && *root != '\0') return root;
  // A relative XDG_DATA_HOME is passed over, and the home directory is used instead.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::string(data) + "/brisvane";
  }
  return homeDirectory() + "/.local/share/brisvane";
}

// The root is kept absolute: the process may change its current directory later.
std::string absolute(std::string path) {
  if (!path.empty() && path.front() == '/') return path;
  std::vector<char> cwd(4096);
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  return std::string(cwd.data()) + "/" + path;
}

void trimTrailingSlashes(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// mkdir -p; failures show later, when the first file under the root cannot be made.
void createFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

std::string machineRoot() {
  const std::lock_guard lock(g_rootMutex);
  // The lock is held while the root is resolved, so threads that make the first call together
  // agree on one root.
  if (!g_root) {
    std::string root = absolute(rootFromEnvironment());
    trimTrailingSlashes(root);
    createFolders(root);
    g_root = std::move(root);
  }
  // A copy is returned because g_root may be replaced once the lock is released.
  return *g_root;
}

void setMachineRoot(std::string root) {
  root = absolute(std::move(root));
  trimTrailingSlashes(root);
  const std::lock_guard lock(g_rootMutex);
  setenv("BRISVANE_ROOT", root.c_str(), 1);
  createFolders(root);
  g_root = std::move(root);
}

}  // namespace platform
