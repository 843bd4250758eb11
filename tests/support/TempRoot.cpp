/*
 * Creates temporary folders, removes them again, and ties one to the process's machine root for a
 * scope. TempRoot notes the current directory before it sets the root; its destructor returns
 * there first and then removes the tree, since a test may have moved into it. Failures are
 * reported to gtest and do not throw.
 */
#include "tests/support/TempRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/fs/MachineRoot.h"

namespace testsupport {
namespace {

std::string currentDirectory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

void restoreBits(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  // chmod follows links, so going on could change a file outside the tree.
  if (S_ISLNK(info.st_mode)) return;
  // Bits are only added: a file with 0444 becomes 0644, a folder with 0500 becomes 0700. A folder
  // needs this before it is listed below, or its entries could not be reached.
  chmod(path.c_str(), info.st_mode | (S_ISDIR(info.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR));
  if (!S_ISDIR(info.st_mode)) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) restoreBits(entry.path());
}

}  // namespace

std::string makeTempFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return {};
  }
  return buffer.data();
}

void removeTree(const std::string& path) {
  // An empty path is what makeTempFolder returns on failure, and there is nothing to remove then.
  if (path.empty()) return;
  restoreBits(path);
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) ADD_FAILURE() << "cannot remove " << path << ": " << error.message();
}

TempRoot::TempRoot() : path_(makeTempFolder("brisvane-root")), savedDirectory_(currentDirectory()) {
  platform::setMachineRoot(path_);
}

TempRoot::~TempRoot() {
  if (!savedDirectory_.empty() && chdir(savedDirectory_.c_str()) != 0) {
    ADD_FAILURE() << "cannot return to " << savedDirectory_;
  }
  removeTree(path_);
}

std::string TempRoot::drive(char letter) const { return path_ + "/drives/" + letter; }

}  // namespace testsupport
