// A folder held open for the files made in it: what it refuses to hold, and that a
// link planted in it or in its place while it is held is never written through.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>

#include "platform/fs/HeldFolder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;

// What stands at C:\Down when it is to be held, planted from the host side.
enum class Standing { LinkToFolder, File, WritableByOthers, WritableByGroup };

struct RefusalRow {
  const char* name;
  Standing standing;
};

class HeldFolderRefusal : public MachineRootTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(HeldFolderRefusal, HoldsOnlyARealFolderOnlyItsOwnerMayWrite) {
  const std::string place = root().drive() + "/Down";
  const std::string target = root().path() + "/target";
  fs::create_directories(root().drive());
  fs::create_directories(target);
  switch (GetParam().standing) {
    case Standing::LinkToFolder: fs::create_directory_symlink(target, place); break;
    case Standing::File: writeHostFile(place, "a file"); break;
    case Standing::WritableByOthers:
      fs::create_directory(place);
      ::chmod(place.c_str(), 0757);
      break;
    case Standing::WritableByGroup:
      fs::create_directory(place);
      ::chmod(place.c_str(), 0775);
      break;
  }
  EXPECT_FALSE(platform::HeldFolder::open("C:\\Down\\").has_value());
}

INSTANTIATE_TEST_SUITE_P(Standings, HeldFolderRefusal,
                         ::testing::Values(RefusalRow{"linkToFolder", Standing::LinkToFolder},
                                           RefusalRow{"file", Standing::File},
                                           RefusalRow{"writableByOthers", Standing::WritableByOthers},
                                           RefusalRow{"writableByGroup", Standing::WritableByGroup}),
                         RowName());

class HeldFolderFiles : public MachineRootTest {
 protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    fs::create_directories(place());
    ::chmod(place().c_str(), 0755);
    writeHostFile(victim(), "victim");
  }
  [[nodiscard]] std::string place() const { return root().drive() + "/Down"; }
  [[nodiscard]] std::string victim() const { return root().path() + "/victim.txt"; }
  static void put(const platform::UniqueFd& fd, const std::string& text) {
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

TEST_F(HeldFolderFiles, ALinkPlantedInTheFolderWhileHeldIsReplacedNotFollowed) {
  const auto folder = platform::HeldFolder::open("C:\\Down");
  ASSERT_TRUE(folder.has_value());
  put(folder->createFile("first.dat", 0644), "first");
  // Planted after the folder was held, under the name of the next file and of one
  // already written.
  fs::create_symlink(victim(), place() + "/next.dat");
  fs::remove(place() + "/first.dat");
  fs::create_symlink(victim(), place() + "/first.dat");
  put(folder->createFile("next.dat", 0644), "next");
  put(folder->createFile("first.dat", 0644), "again");
  EXPECT_EQ(readHostFile(victim()), "victim");
  EXPECT_FALSE(fs::is_symlink(place() + "/next.dat"));
  EXPECT_EQ(readHostFile(place() + "/next.dat"), "next");
  EXPECT_FALSE(fs::is_symlink(place() + "/first.dat"));
  EXPECT_EQ(readHostFile(place() + "/first.dat"), "again");
}

TEST_F(HeldFolderFiles, AFileMadeAgainStartsEmptyWithItsMode) {
  const auto folder = platform::HeldFolder::open("C:\\Down");
  ASSERT_TRUE(folder.has_value());
  put(folder->createFile("setup.exe", 0755), "a longer first content");
  put(folder->createFile("setup.exe", 0755), "short");
  EXPECT_EQ(readHostFile(place() + "/setup.exe"), "short");
  EXPECT_EQ(hostMode(place() + "/setup.exe"), 0755);
}

// Only a regular file counts as held, by its name or in the folder's listing: a
// link (even to a file), a folder or nothing under the name does not.
TEST_F(HeldFolderFiles, HoldsOnlyARegularFileUnderTheName) {
  const auto folder = platform::HeldFolder::open("C:\\Down");
  ASSERT_TRUE(folder.has_value());
  put(folder->createFile("file.dat", 0644), "bytes");
  fs::create_symlink(victim(), place() + "/link.dat");
  fs::create_directory(place() + "/folder.dat");
  const struct {
    const char* name;
    bool held;
  } rows[] = {{"file.dat", true}, {"link.dat", false}, {"folder.dat", false}, {"missing.dat", false}};
  for (const auto& row : rows) EXPECT_EQ(folder->holdsFile(row.name), row.held) << row.name;
  const auto names = folder->fileNames();
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::unordered_set<std::string>{"file.dat"}));
}

TEST_F(HeldFolderFiles, TellsWhenTheFolderWasMovedAwayOrRemoved) {
  const auto folder = platform::HeldFolder::open("C:\\Down");
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->isAt("C:\\Down\\"));
  // Moved away and a link to it put in its place: files made now would not be the
  // ones found at the folder's path.
  fs::rename(place(), root().path() + "/moved");
  fs::create_directory_symlink(root().path() + "/moved", place());
  EXPECT_FALSE(folder->isAt("C:\\Down"));

  fs::remove(place());
  fs::create_directories(root().drive() + "/Gone");
  const auto gone = platform::HeldFolder::open("C:\\Gone");
  ASSERT_TRUE(gone.has_value());
  fs::remove(root().drive() + "/Gone");
  errno = 0;
  EXPECT_FALSE(gone->createFile("late.dat", 0644).valid());
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace testsupport
