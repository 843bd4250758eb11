// Finding an installed file by a package file's bare name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "sitecache/InstalledFiles.h"
#include "tests/sitecache/CacheTesting.h"

namespace {

namespace fs = std::filesystem;

// Looks up files by bare name in a product folder built below the test's temporary top. The helper
// file() makes missing parent folders and writes the relative path as content, and found() passes
// the name to findInstalledFile. The tests settle which of several matches wins and where the
// search stops.
class InstalledFiles : public cachetesting::CacheFolders {
 protected:
  std::string product() const { return top() + "/product"; }
  void file(const std::string& relative) {
    fs::create_directories(fs::path(product() + "/" + relative).parent_path());
    testsupport::writeHostFile(product() + "/" + relative, relative);
  }
  std::optional<std::string> found(std::string_view name) { return brisvane::findInstalledFile(product(), name); }
};

TEST_F(InstalledFiles, FindsAFileBelowTheProductNearestTheTopFirst) {
  // The deeper copy is made first and its folder sorts first, so a search that went down bin
  // before looking in lib would return the wrong one.
  file("bin/deep/tool.dll");
  file("lib/tool.dll");
  file("readme.txt");
  EXPECT_EQ(found("readme.txt"), product() + "/readme.txt");
  EXPECT_EQ(found("tool.dll"), product() + "/lib/tool.dll");
  EXPECT_FALSE(found("missing.dll").has_value());
}

TEST_F(InstalledFiles, TakesTheExactNameBeforeAnotherCase) {
  file("TOOL.DLL");
  file("tool.dll");
  EXPECT_EQ(found("tool.dll"), product() + "/tool.dll");
  // No name matches exactly here, so both files fit; the expected one is first in byte order.
  EXPECT_EQ(found("Tool.Dll"), product() + "/TOOL.DLL");
}

TEST_F(InstalledFiles, FollowsNoLinkAndGoesNoDeeperThanItsBound) {
  const std::string outside = top() + "/outside";
  fs::create_directories(outside);
  testsupport::writeHostFile(outside + "/secret.txt", "x");
  // The product folder must exist before links can be put in it.
  fs::create_directories(product());
  fs::create_directory_symlink(outside, product() + "/linked");
  fs::create_symlink(outside + "/secret.txt", product() + "/secret2.txt");
  // Four folders down is past the bound, three is still within it.
  file("a/b/c/d/too-deep.txt");
  file("a/b/c/deep-enough.txt");
  EXPECT_FALSE(found("secret.txt").has_value());
  EXPECT_FALSE(found("secret2.txt").has_value());
  EXPECT_FALSE(found("too-deep.txt").has_value());
  EXPECT_TRUE(found("deep-enough.txt").has_value());
}

// The product folder was never made; that gives no result, not an error.
TEST_F(InstalledFiles, FindsNothingWithoutAProduct) { EXPECT_FALSE(found("a.txt").has_value()); }

}  // namespace
