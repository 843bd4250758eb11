// Creation that does not follow planted links, and the modes things are made with.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/Io.h"
#include "platform/fs/NoFollow.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;

// What stands at C:\Place before makeRealFolder, planted from the host side.
enum class Standing { Nothing, RealFolder, LinkToFolder, DanglingLink, File };

// madeReal is both the expected return value and whether a real folder stands there afterwards. It
// is false for a file, which is left in place.
struct PlaceRow {
  const char* name;
  Standing standing;
  bool madeReal;
};

class RealFolder : public MachineRootTest, public ::testing::WithParamInterface<PlaceRow> {
 protected:
  [[nodiscard]] std::string place() const { return root().drive() + "/Place"; }
  // The target lies outside drive C, so a change to it can only have come through the link.
  [[nodiscard]] std::string target() const { return root().path() + "/target"; }
};

TEST_P(RealFolder, IsMadeInPlaceOfALinkWithoutTouchingWhatItPointsTo) {
  fs::create_directories(root().drive());
  fs::create_directories(target());
  writeHostFile(target() + "/keep.txt", "kept");
  switch (GetParam().standing) {
    case Standing::Nothing: break;
    case Standing::RealFolder: fs::create_directory(place()); break;
    case Standing::LinkToFolder: fs::create_directory_symlink(target(), place()); break;
    case Standing::DanglingLink: fs::create_symlink(target() + "/none", place()); break;
    case Standing::File: writeHostFile(place(), "a file"); break;
  }
  // The trailing separator matters: a host path that ends in a slash resolves a link, so the link
  // itself can only be replaced if that slash is dropped first.
  EXPECT_EQ(platform::makeRealFolder("C:\\Place\\"), GetParam().madeReal);
  // symlink_status looks at the entry itself. A plain is_directory on the path would follow the
  // link and be true even if it had not been replaced.
  EXPECT_EQ(fs::is_directory(fs::symlink_status(place())), GetParam().madeReal);
  EXPECT_FALSE(platform::isSymbolicLink("C:\\Place"));
  EXPECT_EQ(readHostFile(target() + "/keep.txt"), "kept");
  // Only keep.txt may be in the target: nothing was removed from it and nothing new was made
  // through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(target()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Standings, RealFolder,
                         ::testing::Values(PlaceRow{"nothing", Standing::Nothing, true},
                                           PlaceRow{"realFolder", Standing::RealFolder, true},
                                           PlaceRow{"linkToFolder", Standing::LinkToFolder, true},
                                           PlaceRow{"danglingLink", Standing::DanglingLink, true},
                                           PlaceRow{"file", Standing::File, false}),
                         RowName());

class Creation : public MachineRootTest {};

TEST_F(Creation, AnOpenThatMustNotFollowRefusesALinkAndLeavesItsTargetAlone) {
  fs::create_directories(root().drive());
  writeHostFile(root().path() + "/victim.txt", "victim");
  fs::create_symlink(root().path() + "/victim.txt", root().drive() + "/name.txt");
  CFile file;
  // With modeCreate, an open that followed the link would empty the victim, so its unchanged
  // content shows that the refusal comes before any truncation.
  EXPECT_FALSE(file.Open("C:\\name.txt", CFile::modeCreate | CFile::modeWrite | CFile::modeNoFollow));
  EXPECT_EQ(readHostFile(root().path() + "/victim.txt"), "victim");
}

TEST_F(Creation, UnderUmask000FoldersAndFilesAreWritableByTheirOwnerAlone) {
  // A umask of 0 takes no bits away, so the modes found are those the layer itself asks for. The
  // umask belongs to the whole process, which is why the results are kept in variables and
  // asserted only after it is restored: a failing ASSERT would leave the test early.
  const mode_t saved = ::umask(0);
  const bool folder = CreateDirectoryA("C:\\Made", nullptr) != FALSE;
  const bool other = _mkdir("C:\\Other") == 0;
  CFile text;
  CFile program;
  const bool opened = text.Open("C:\\Made\\a.txt", CFile::modeCreate | CFile::modeWrite) != FALSE &&
                      program.Open("C:\\Made\\setup.exe", CFile::modeCreate | CFile::modeWrite) != FALSE;
  ::umask(saved);
  ASSERT_TRUE(folder && other && opened);
  EXPECT_EQ(hostMode(root().drive() + "/Made"), 0755);
  EXPECT_EQ(hostMode(root().drive() + "/Other"), 0755);
  EXPECT_EQ(hostMode(root().drive() + "/Made/a.txt"), 0644);
  // Both files were opened with the same flags, so the execute bits here depend on the name alone.
  EXPECT_EQ(hostMode(root().drive() + "/Made/setup.exe"), 0755);
}

}  // namespace
}  // namespace testsupport
