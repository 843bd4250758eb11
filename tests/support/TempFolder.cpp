// The test folders under the system's temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

#if defined(_WIN32)
// Nothing is left without write rights on Windows by the tests that run there.
void restoreBits(const std::filesystem::path&) {}
#else
// Gives the owner back full rights on folders and read and write on files, down the tree: a folder
// of mode 0555 becomes 0755, a file of 0444 becomes 0644.
void restoreBits(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  // chmod follows links, so going on would change a target that may lie outside the tree.
  if (S_ISLNK(info.st_mode)) return;
  // Comes before the listing below, which needs read and search rights on the folder.
  chmod(path.c_str(), info.st_mode | (S_ISDIR(info.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR));
  if (!S_ISDIR(info.st_mode)) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) restoreBits(entry.path());
}
#endif

}  // namespace

#if defined(_WIN32)
std::string makeTempFolder(const char* prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int round = 0; round < 100; ++round) {
    const auto path = base / (std::string(prefix) + "-" + std::to_string(pick() % 1000000));
    // create_directory returns false for a name already taken, and the next round draws another.
    if (std::filesystem::create_directory(path, error)) return path.string();
  }
  ADD_FAILURE() << "cannot make a folder for " << prefix << " under " << base.string();
  return {};
}
#else
std::string makeTempFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return {};
  }
  return buffer.data();
}
#endif

void removeTree(const std::string& path) {
  // makeTempFolder() returns an empty path when it fails.
  if (path.empty()) return;
  // Removing an entry needs write rights on its folder, so these come back first.
  restoreBits(path);
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) ADD_FAILURE() << "cannot remove " << path << ": " << error.message();
}

}  // namespace testsupport
