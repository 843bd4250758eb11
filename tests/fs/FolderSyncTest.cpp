// The layer's syncs report what the disk says, and a tree's sync takes every file
// and folder without following a link planted in it. (That the bytes reach the
// disk is seen only across a power cut: the install's tests simulate those.)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/FolderSync.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

class FolderSync : public MachineRootTest {
 protected:
  void SetUp() override {
    fs::create_directories(root().drive() + "/Tree/below");
    writeHostFile(root().drive() + "/Tree/a.txt", "a");
    writeHostFile(root().drive() + "/Tree/below/b.txt", "b");
  }
};

TEST_F(FolderSync, SucceedsOnWhatExistsAndFailsOnWhatDoesNot) {
  EXPECT_TRUE(platform::syncFolder("C:\\Tree"));
  EXPECT_TRUE(platform::syncParentFolder("C:\\Tree\\a.txt"));
  EXPECT_TRUE(platform::syncFile("C:\\Tree\\a.txt"));
  EXPECT_TRUE(platform::syncTree("C:\\Tree"));
  EXPECT_FALSE(platform::syncFolder("C:\\Missing"));
  EXPECT_FALSE(platform::syncFile("C:\\Tree\\missing.txt"));
  EXPECT_FALSE(platform::syncTree("C:\\Missing"));
  EXPECT_FALSE(platform::syncFolder("C:\\Tree\\a.txt"));  // a file is no folder
}

TEST_F(FolderSync, ATreeIsSyncedWithoutFollowingItsLinks) {
  // A link to a place that does not exist would fail the sync if it were followed.
  fs::create_symlink(root().path() + "/nowhere", root().drive() + "/Tree/below/planted");
  EXPECT_TRUE(platform::syncTree("C:\\Tree"));
  // The tree itself as a link is not followed either.
  fs::create_directory_symlink(root().drive() + "/Tree", root().drive() + "/Linked");
  EXPECT_FALSE(platform::syncTree("C:\\Linked"));
}

TEST_F(FolderSync, FlushFileBuffersTakesACFilesHandle) {
  CFile file;
  ASSERT_TRUE(file.Open("C:\\Tree\\new.txt", CFile::modeCreate | CFile::modeWrite));
  file.Write("bytes", 5);
  EXPECT_TRUE(FlushFileBuffers(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file.m_hFile))));
  EXPECT_NO_THROW(file.Flush());
  file.Close();
  EXPECT_FALSE(FlushFileBuffers(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1))));
}

}  // namespace
}  // namespace testsupport
