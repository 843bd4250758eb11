#include "hosts/WorkFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "hosts/SiteLog.h"
#include "platform/fs/MachineRoot.h"

namespace hosts {

namespace {

// A folder of ours: made 0700 when missing, refused when it is a link or not ours.
bool ownFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string currentFolder() {
  std::vector<char> buffer(4096);
  return ::getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : std::string();
}

}  // namespace

std::optional<std::string> enterSiteFolder() {
  const std::string folder = platform::machineRoot() + "/site";
  if (!ownFolder(folder) || ::chdir(folder.c_str()) != 0) {
    siteFailure("cannot work in %s: %s", folder.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  return folder;
}

CheckRunFolder::CheckRunFolder() {
  const std::string parent = platform::machineRoot() + "/console";
  if (!ownFolder(parent)) return;
  std::string pattern = parent + "/check-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return;
  former_ = currentFolder();
  if (former_.empty() || ::chdir(pattern.c_str()) != 0) {
    ::rmdir(pattern.c_str());
    return;
  }
  folder_ = pattern;
}

CheckRunFolder::~CheckRunFolder() {
  if (folder_.empty()) return;
  (void)::chdir(former_.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace hosts
