/*
 * Checks CFileFind, a Windows-style directory search, against real files on the host. The fixture
 * builds a small Pkg folder in the host directory that stands for drive C; the tests then search
 * by Windows pattern and compare names, order, attributes, lengths and error codes. FindFile
 * starts a search and tells whether something matched. FindNextFile then loads the entry that the
 * getters describe and tells whether another one follows, so an entry has to be read even after
 * the call that returned FALSE.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs/FileApi.h"
#include "platform/fs/FileFind.h"
#include "platform/fs/PathMapping.h"
#include "platform/sync/LastError.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::writeHostFile;

// The names a search returns, walked the way the library walks it.
std::vector<std::string> namesFound(const char* pattern) {
  std::vector<std::string> names;
  CFileFind finder;
  BOOL more = finder.FindFile(pattern);
  while (more) {
    // The result speaks of the entry after the one just loaded. For a single match FindFile gives
    // TRUE and this gives FALSE at once, yet the name must still be collected.
    more = finder.FindNextFile();
    names.emplace_back(finder.GetFileName().GetString());
  }
  return names;
}

class FileFindTest : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    // Mapping a C: path is what brings the drive's host folder into being; the mkdir below makes a
    // single level and needs that folder to exist.
    ASSERT_EQ(platform::toHostPath("C:\\"), root().drive());
    folder_ = root().drive() + "/Pkg";
    ASSERT_EQ(mkdir(folder_.c_str(), 0777), 0);
    writeHostFile(folder_ + "/Zeta", "zz");
    writeHostFile(folder_ + "/alpha", "a");
    ASSERT_EQ(mkdir((folder_ + "/Beta").c_str(), 0777), 0);
  }
  std::string folder_;
};

TEST_F(FileFindTest, DotsFirstThenCaseInsensitiveNameOrder) {
  // Byte order would put Beta and Zeta before alpha, and the order of creation was Zeta, alpha,
  // Beta, so this list can come from neither.
  const std::vector<std::string> expected{".", "..", "alpha", "Beta", "Zeta"};
  EXPECT_EQ(namesFound("C:\\Pkg\\*.*"), expected);
  EXPECT_EQ(namesFound("c:\\pkg\\*"), expected);
}

TEST_F(FileFindTest, NoDotsAtADriveRoot) {
  EXPECT_EQ(namesFound("C:\\*.*"), std::vector<std::string>{"Pkg"});
  // A selected folder that ends in a backslash gives a doubled separator.
  EXPECT_EQ(namesFound("C:\\\\*.*"), std::vector<std::string>{"Pkg"});
}

TEST_F(FileFindTest, PlainNameFindsThatEntryInAnyCase) {
  EXPECT_EQ(namesFound("C:\\Pkg\\BETA"), std::vector<std::string>{"Beta"});
  // All three names end in a, while the dot entries do not, so a pattern that is not a catch-all
  // leaves the dots out.
  EXPECT_EQ(namesFound("C:\\Pkg\\*a"), (std::vector<std::string>{"alpha", "Beta", "Zeta"}));
}

TEST_F(FileFindTest, EntriesCarryTheirAttributes) {
  writeHostFile(folder_ + "/locked.txt", "12345");
  // Mode 0444 leaves no write bit, which the search reports as the read-only attribute.
  ASSERT_EQ(chmod((folder_ + "/locked.txt").c_str(), 0444), 0);
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile("C:\\Pkg\\*.*"));
  int seen = 0;
  BOOL more = TRUE;
  while (more) {
    more = finder.FindNextFile();
    const std::string name = finder.GetFileName().GetString();
    ++seen;
    if (name == "." || name == "..") {
      EXPECT_TRUE(finder.IsDots());
      EXPECT_TRUE(finder.IsDirectory());
    } else if (name == "Beta") {
      EXPECT_TRUE(finder.IsDirectory());
      EXPECT_FALSE(finder.IsDots());
      EXPECT_FALSE(finder.IsReadOnly());
    } else if (name == "locked.txt") {
      EXPECT_TRUE(finder.IsReadOnly());
      EXPECT_TRUE(finder.MatchesMask(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
      EXPECT_FALSE(finder.IsDirectory());
      EXPECT_EQ(finder.GetLength(), 5u);
      EXPECT_STREQ(finder.GetFilePath(), "C:\\Pkg\\locked.txt");
    } else if (name == "Zeta") {
      EXPECT_TRUE(finder.MatchesMask(FILE_ATTRIBUTE_ARCHIVE));
      EXPECT_FALSE(finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
      EXPECT_EQ(finder.GetLength(), 2u);
    }
  }
  // The branches above run only for names that turn up, so this count is what catches a missing
  // entry: two dots, alpha, Beta, Zeta and locked.txt.
  EXPECT_EQ(seen, 6);
}

// A plain file's read-only flag and length are read when asked for; a file gone by
// then keeps what the listing told of it.
TEST_F(FileFindTest, AFileGoneSinceTheListingKeepsWhatTheListingSaid) {
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile("C:\\Pkg\\Zeta"));
  // The file goes after FindFile has matched it and before FindNextFile loads it. The length below
  // is therefore 0 and not the 2 bytes written by the fixture.
  ASSERT_EQ(unlink((folder_ + "/Zeta").c_str()), 0);
  EXPECT_FALSE(finder.FindNextFile());
  EXPECT_STREQ(finder.GetFileName(), "Zeta");
  EXPECT_FALSE(finder.IsDirectory());
  EXPECT_FALSE(finder.IsReadOnly());
  EXPECT_TRUE(finder.MatchesMask(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(finder.GetLength(), 0u);
}

TEST_F(FileFindTest, LinksAreTakenForWhatTheyPointAt) {
  // Link targets are relative to the link's own folder, so Beta here means Pkg/Beta.
  ASSERT_EQ(symlink("Beta", (folder_ + "/ToBeta").c_str()), 0);
  ASSERT_EQ(symlink("alpha", (folder_ + "/ToAlpha").c_str()), 0);
  ASSERT_EQ(symlink("missing", (folder_ + "/Broken").c_str()), 0);
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile("C:\\Pkg\\*.*"));
  std::vector<std::string> folders;
  std::vector<std::string> others;
  BOOL more = TRUE;
  while (more) {
    more = finder.FindNextFile();
    if (finder.IsDots()) continue;
    (finder.IsDirectory() ? folders : others).emplace_back(finder.GetFileName().GetString());
    // One byte is the size of alpha's content; the link itself would measure 5, the length of its
    // target text.
    if (finder.GetFileName() == "ToAlpha") {
      EXPECT_EQ(finder.GetLength(), 1u);
    }
  }
  EXPECT_EQ(folders, (std::vector<std::string>{"Beta", "ToBeta"}));
  // Broken has no target to take a type from and is listed as a non-folder rather than dropped.
  EXPECT_EQ(others, (std::vector<std::string>{"alpha", "Broken", "ToAlpha", "Zeta"}));
}

TEST_F(FileFindTest, NothingFoundLeavesAnEmptyEntry) {
  CFileFind finder;
  EXPECT_FALSE(finder.FindFile("C:\\Missing\\*.*"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(finder.FindNextFile());
  EXPECT_STREQ(finder.GetFileName(), "");
  // Here the folder exists and only the name is absent, which changes the error from path not
  // found to file not found.
  EXPECT_FALSE(finder.FindFile("C:\\Pkg\\nothing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileFindTest, AnEmptyFolderStillHasItsDots) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Pkg\\Beta\\Empty", nullptr));
  EXPECT_EQ(namesFound("C:\\Pkg\\Beta\\Empty\\*.*"), (std::vector<std::string>{".", ".."}));
}

TEST_F(FileFindTest, RelativePatternsSearchTheCurrentDirectory) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Pkg"));
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile("zeta"));
  EXPECT_FALSE(finder.FindNextFile());
  EXPECT_STREQ(finder.GetFileName(), "Zeta");
  // The full path takes the spelling on disk, Zeta, not the zeta that was asked for.
  EXPECT_STREQ(finder.GetFilePath(), "C:\\Pkg\\Zeta");
}

}  // namespace
