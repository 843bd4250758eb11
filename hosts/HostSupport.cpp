#include "hosts/HostSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/window/shared/Publishing.h"

namespace hosts {

namespace {

std::string ownFolder() {
  char path[4096];
  // readlink adds no terminator, so the returned length bounds the string.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return {};
  }
  std::string self(path, static_cast<std::size_t>(length));
  const auto slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

}  // namespace

void prepareHostProcess() {
  platform::enablePublishing();
  const std::string folder = ownFolder();
  if (!folder.empty()) {
    const char* path = std::getenv("PATH");
    // With PATH unset or empty the folder stands alone, as an empty entry would mean the current
    // directory.
    const std::string value = path && *path ? folder + ":" + path : folder;
    ::setenv("PATH", value.c_str(), 1);
  }
}

std::string absoluteHostPath(const std::string& path) {
  char resolved[4096];
  if (::realpath(path.c_str(), resolved) != nullptr) {
    return resolved;
  }
  return path;
}

}  // namespace hosts
