#include "dir/DirManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>
#include <map>
#include <string>

#include "common/ResultCodes.h"
#include "parse/Parse.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::hostExists;
using testsupport::readHostFile;
using testsupport::writeHostFile;

// Each test gets its own drive C; trees are laid out on the host side and the
// manager is pointed at them through Windows paths.
class DirManagerTest : public testsupport::MachineRootTest {
 protected:
  // The host path of a path below drive C, written with "/".
  [[nodiscard]] std::string host(const std::string& below) const { return root().drive('c') + "/" + below; }

  // Files are given with their folders ("s/c"); a trailing "/" makes an empty folder.
  void lay(std::initializer_list<std::string> entries) const {
    // Results of mkdir are ignored because the folder may exist already; this lets a test call lay
    // more than once.
    mkdir((root().path() + "/drives").c_str(), 0755);
    mkdir(root().drive('c').c_str(), 0755);
    for (const std::string& entry : entries) {
      // Each "/" makes the folder up to that point: "top/s/d" makes "top", then "top/s", and the
      // file is written afterwards.
      for (std::size_t at = 0; (at = entry.find('/', at)) != std::string::npos; ++at) {
        mkdir(host(entry.substr(0, at)).c_str(), 0755);
      }
      // The content names the file's own path, so a copy or move can be traced to its source and
      // an overwrite can be seen.
      if (entry.back() != '/') writeHostFile(host(entry), "content of " + entry);
    }
  }

  void makeReadOnly(const std::string& below) const {
    struct stat info {};
    ASSERT_EQ(stat(host(below).c_str(), &info), 0) << below;
    // Clears the write bits and keeps the rest, so 0644 becomes 0444. A failed ASSERT returns from
    // this helper only; the calling test goes on.
    ASSERT_EQ(chmod(host(below).c_str(), info.st_mode & ~mode_t{0222}), 0) << below;
  }

  [[nodiscard]] bool exists(const std::string& below) const { return hostExists(host(below)); }

  [[nodiscard]] static CDirManager selecting(const char* folder) {
    CDirManager manager;
    manager.SetDir(folder);
    return manager;
  }

  [[nodiscard]] static std::map<std::string, std::string> entries(const CParse& list) {
    std::map<std::string, std::string> out;
    // A repeated key would keep only its last value. The map sorts keys as text, whatever order
    // the list has.
    for (const st_PropertyNode& node : list) out[node.key.GetString()] = node.value.GetString();
    return out;
  }
};

TEST_F(DirManagerTest, ASelectionIsTakenUncheckedAndClearedOnlyInItsOwnCopy) {
  CDirManager manager;
  EXPECT_EQ(manager.IsSelectedDir(), 0);
  EXPECT_EQ(manager.GetSelectedDirPath(), "");

  manager.SetDir("C:\\not\\checked\\");
  EXPECT_NE(manager.IsSelectedDir(), 0);
  EXPECT_EQ(manager.GetSelectedDirPath(), "C:\\not\\checked\\");

  const CDirManager copy(manager);
  manager.CloseDir();
  EXPECT_EQ(manager.IsSelectedDir(), 0);
  EXPECT_EQ(manager.GetSelectedDirPath(), "");
  EXPECT_EQ(copy.GetSelectedDirPath(), "C:\\not\\checked\\");

  CDirManager assigned;
  assigned = copy;
  assigned.ClearEnv();
  EXPECT_EQ(assigned.GetSelectedDirPath(), "");
  EXPECT_EQ(copy.GetSelectedDirPath(), "C:\\not\\checked\\");
}

struct FindRow {
  const char* name;
  bool select;
  bool findFile;  // FindFile(folder, wanted), else FindDir(wanted)
  const char* folder;
  const char* wanted;
  long expected;
};

TEST_F(DirManagerTest, FindFileAndFindDirMatchTheirOwnKindInAnyCaseWithinTheSelection) {
  lay({"pkg/setup.exe", "pkg/data1/", "pkg/data-a/version.txt"});
  const FindRow rows[] = {
      {"EmptyNameBeforeSelection", false, true, "", "", brisvane::kEmptyFileName},
      {"EmptyNameSelected", true, true, "", "", brisvane::kEmptyFileName},
      {"FileNotSelected", false, true, "", "setup.exe", brisvane::kNoFolderSelected},
      {"FileAnyCase", true, true, "", "SETUP.EXE", brisvane::kOk},
      {"FileIsAFolder", true, true, "", "data1", brisvane::kNoSuchFile},
      {"FileMissing", true, true, "", "setup.com", brisvane::kNoSuchFile},
      {"FileInSubFolder", true, true, "DATA-A", "Version.Txt", brisvane::kOk},
      {"SubFolderMissing", true, true, "data-b", "version.txt", brisvane::kNoSuchFile},
      {"FolderNotSelected", false, false, "", "data1", brisvane::kNoFolderSelected},
      {"FolderAnyCase", true, false, "", "DATA1", brisvane::kOk},
      {"FolderIsAFile", true, false, "", "setup.exe", brisvane::kNoSuchFolder},
      {"FolderMissing", true, false, "", "data2", brisvane::kNoSuchFolder},
  };
  for (const FindRow& row : rows) {
    SCOPED_TRACE(row.name);
    CDirManager manager;
    if (row.select) manager.SetDir("C:\\pkg");
    const long result = row.findFile ? manager.FindFile(row.folder, row.wanted) : manager.FindDir(row.wanted);
    EXPECT_EQ(result, row.expected);
  }
}

TEST_F(DirManagerTest, FindingInAMissingSelectedFolderFindsNothing) {
  EXPECT_EQ(selecting("C:\\nowhere").FindFile("", "setup.exe"), brisvane::kNoSuchFile);
  EXPECT_EQ(selecting("C:\\nowhere").FindDir("data1"), brisvane::kNoSuchFolder);
}

TEST_F(DirManagerTest, NonRecursiveDeleteRemovesOnlyAnEmptyFolder) {
  lay({"top/full/x", "top/empty/"});
  CDirManager manager = selecting("C:\\top");
  // Without the recursive flag, a folder with content is refused and its content stays.
  EXPECT_EQ(manager.DeleteDir("full", 0), brisvane::kFolderNotDeleted);
  EXPECT_TRUE(exists("top/full/x"));
  EXPECT_EQ(manager.DeleteDir("empty", 0), brisvane::kOk);
  EXPECT_FALSE(exists("top/empty"));
}

TEST_F(DirManagerTest, RecursiveDeleteStopsAtAnUndeletableFile) {
  lay({"top/a", "top/b", "top/c", "top/s/d"});
  // The files go in name order: a is deleted, b stops the walk, and c and the sub-folder s are not
  // reached. What was deleted before the failure is not restored.
  makeReadOnly("top/b");
  CDirManager manager = selecting("C:\\top");
  EXPECT_EQ(manager.DeleteDir("", 1), brisvane::kFolderNotDeleted);
  EXPECT_FALSE(exists("top/a"));
  EXPECT_TRUE(exists("top/b"));
  EXPECT_TRUE(exists("top/c"));
  EXPECT_TRUE(exists("top/s/d"));
}

TEST_F(DirManagerTest, RecursiveDeleteOfTheSelectedFolderRemovesItToo) {
  lay({"top/a", "top/B/c", "top/B/d/e", "top/z/", "keep"});
  // The selected path differs from the folder on disk in case, so the deletion has to resolve it
  // first.
  CDirManager manager = selecting("C:\\TOP");
  EXPECT_EQ(manager.DeleteDir("", 1), brisvane::kOk);
  EXPECT_FALSE(exists("top"));
  EXPECT_TRUE(exists("keep"));
}

TEST_F(DirManagerTest, RecursiveDeleteOfANamedSubFolderRemovesOnlyThatFolder) {
  lay({"top/a", "top/sub/b", "top/sub/deeper/c"});
  CDirManager manager = selecting("C:\\top");
  EXPECT_EQ(manager.DeleteDir("sub", 1), brisvane::kOk);
  EXPECT_FALSE(exists("top/sub"));
  EXPECT_TRUE(exists("top/a"));
}

TEST_F(DirManagerTest, RecursiveDeleteLeavesAReadOnlySubFolderAndReportsIt) {
  struct Row {
    const char* name;
    const char* readOnly;
    long expected;
  };
  const Row rows[] = {
      {"DirectlyInside", "top/s", brisvane::kSubFolderReadOnly},
      {"TwoLevelsDown", "top/s/t", brisvane::kFolderNotDeleted},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lay({"top/a", "top/s/t/u"});
    makeReadOnly(row.readOnly);
    CDirManager manager = selecting("C:\\top");
    EXPECT_EQ(manager.DeleteDir("", 1), row.expected);
    EXPECT_FALSE(exists("top/a"));
    EXPECT_TRUE(exists(row.readOnly));
    chmod(host(row.readOnly).c_str(), 0755);
  }
}

TEST_F(DirManagerTest, DeleteFilesRemovesTheFoldersOwnFilesUpToAReadOnlyOne) {
  lay({"top/a", "top/b", "top/s/c"});
  CDirManager manager = selecting("C:\\top");
  // Without the flag only the first entry is tried, and away from a drive's root
  // that is ".", which is not a file.
  EXPECT_EQ(manager.DeleteFiles("", 0), brisvane::kFileNotDeleted);
  EXPECT_TRUE(exists("top/a"));

  makeReadOnly("top/b");
  EXPECT_EQ(manager.DeleteFiles("", 1), brisvane::kFileNotDeleted);
  EXPECT_FALSE(exists("top/a"));
  EXPECT_TRUE(exists("top/b"));

  chmod(host("top/b").c_str(), 0644);
  EXPECT_EQ(manager.DeleteFiles("", 1), brisvane::kOk);
  EXPECT_FALSE(exists("top/b"));
  EXPECT_TRUE(exists("top/s/c"));
  EXPECT_EQ(manager.DeleteFiles("missing", 1), brisvane::kOk);
}

TEST_F(DirManagerTest, CopyDirWithANamedSourceNeedsANewDestination) {
  lay({"top/src/a", "top/src/s/b", "dst/"});
  CDirManager manager = selecting("C:\\top");
  // A named source has its destination created first, so an existing one fails before anything is
  // copied.
  EXPECT_EQ(manager.CopyDir("src", "C:\\dst"), brisvane::kFolderNotCreated);
  EXPECT_FALSE(exists("dst/a"));
  EXPECT_FALSE(exists("dst/s"));

  EXPECT_EQ(manager.CopyDir("src", "C:\\fresh"), brisvane::kOk);
  EXPECT_EQ(readHostFile(host("fresh/a")), "content of top/src/a");
  EXPECT_EQ(readHostFile(host("fresh/s/b")), "content of top/src/s/b");
  EXPECT_TRUE(exists("top/src/a"));
}

TEST_F(DirManagerTest, CopyDirOfTheSelectedFolderOverwritesAnExistingDestination) {
  lay({"top/a", "top/s/b", "top/s/t/c", "dst/a", "dst/other"});
  CDirManager manager = selecting("C:\\top");
  // With an empty name the contents go straight into the destination, which may exist already.
  // Files of the same name are overwritten and unrelated ones, such as dst/other, stay.
  EXPECT_EQ(manager.CopyDir("", "C:\\dst"), brisvane::kOk);
  EXPECT_EQ(readHostFile(host("dst/a")), "content of top/a");
  EXPECT_EQ(readHostFile(host("dst/s/b")), "content of top/s/b");
  EXPECT_EQ(readHostFile(host("dst/s/t/c")), "content of top/s/t/c");
  EXPECT_EQ(readHostFile(host("dst/other")), "content of dst/other");
}

TEST_F(DirManagerTest, CopyDirOfAnEmptySelectedFolderCopiesNothing) {
  lay({"empty/", "dst/"});
  EXPECT_EQ(selecting("C:\\empty").CopyDir("", "C:\\dst"), brisvane::kOk);
  EXPECT_TRUE(exists("dst"));
}

TEST_F(DirManagerTest, CopyDirOfAMissingSourceCreatesNothing) {
  lay({"top/"});
  CDirManager manager = selecting("C:\\top");
  // A missing source gives success, whether it is named or is the selected folder itself, and the
  // destination is not created. Callers cannot tell from the code that nothing was copied.
  EXPECT_EQ(manager.CopyDir("missing", "C:\\dst"), brisvane::kOk);
  EXPECT_FALSE(exists("dst"));
  EXPECT_EQ(selecting("C:\\gone").CopyDir("", "C:\\dst"), brisvane::kOk);
  EXPECT_FALSE(exists("dst"));
}

TEST_F(DirManagerTest, CopyFailsOnAnExistingSubFolderAReadOnlyFileOrAMissingDestination) {
  lay({"top/a", "top/s/b", "dst/s/"});
  CDirManager manager = selecting("C:\\top");
  // A sub-folder that exists already cannot be created again.
  EXPECT_EQ(manager.CopyDir("", "C:\\dst"), brisvane::kFolderNotCreated);
  EXPECT_FALSE(exists("dst/a"));

  lay({"dst2/a"});
  makeReadOnly("dst2/a");
  EXPECT_EQ(manager.CopyFiles("", "C:\\dst2", 1), brisvane::kFileNotCopied);
  EXPECT_EQ(readHostFile(host("dst2/a")), "content of dst2/a");
  // The destination folder of CopyFiles must exist.
  EXPECT_EQ(manager.CopyFiles("", "C:\\nowhere", 1), brisvane::kFileNotCopied);
  EXPECT_FALSE(exists("nowhere"));
}

TEST_F(DirManagerTest, MoveDirRefusesAnExistingDestinationAndOtherwiseMovesTheWholeTree) {
  lay({"top/src/a", "top/src/s/b", "taken/"});
  CDirManager manager = selecting("C:\\top");
  EXPECT_EQ(manager.MoveDir("src", "C:\\taken"), brisvane::kMoveFailed);
  EXPECT_TRUE(exists("top/src/a"));
  EXPECT_TRUE(exists("top/src/s/b"));

  EXPECT_EQ(manager.MoveDir("src", "C:\\moved"), brisvane::kOk);
  EXPECT_FALSE(exists("top/src"));
  EXPECT_EQ(readHostFile(host("moved/s/b")), "content of top/src/s/b");
}

TEST_F(DirManagerTest, MoveDirIntoItselfIsRefused) {
  lay({"top/src/a"});
  CDirManager manager = selecting("C:\\top");
  // The destination lies inside the source although it is written in another case. The next call
  // does the same with the selected folder as the source, where inner is two levels down.
  EXPECT_EQ(manager.MoveDir("src", "C:\\TOP\\src\\inner"), brisvane::kMoveFailed);
  EXPECT_EQ(manager.MoveDir("", "C:\\top\\src\\inner"), brisvane::kMoveFailed);
  EXPECT_EQ(readHostFile(host("top/src/a")), "content of top/src/a");
  EXPECT_FALSE(exists("top/src/inner"));
}

TEST_F(DirManagerTest, LoadFilesNumbersFilesInWalkOrder) {
  // Laid out with b before a, so the expected numbering shows the walk's order by name and not the
  // order of creation. Files come before those of sub-folders.
  lay({"top/b", "top/a", "top/s/c"});
  struct Row {
    const char* name;
    int fullPath;
    std::map<std::string, std::string> expected;
  };
  const Row rows[] = {
      {"FullPaths", 1, {{"0", "C:\\top\\a"}, {"1", "C:\\top\\b"}, {"2", "C:\\top\\s\\c"}}},
      {"BareNames", 0, {{"0", "a"}, {"1", "b"}, {"2", "c"}}},
  };
  CDirManager manager = selecting("C:\\top");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The manager is shared by the rows; without this the second row would start at "3".
    manager.ResetCount();
    CParse list;
    EXPECT_EQ(manager.LoadFiles(&list, "", row.fullPath), brisvane::kOk);
    EXPECT_EQ(entries(list), row.expected);
  }
}

TEST_F(DirManagerTest, LoadFilesKeepsCountingUntilReset) {
  lay({"top/a", "top/s/c", "top/e/"});
  CDirManager manager = selecting("C:\\top");
  CParse list;
  list.SetProperty("9", "kept");
  // This folder argument starts with a backslash, unlike the names given to DeleteDir. The first
  // call gives c the number 0 and the next walks all of top, giving a 1 and c 2. The entry under
  // "9" is in nobody's way and stays.
  EXPECT_EQ(manager.LoadFiles(&list, "\\s", 0), brisvane::kOk);
  EXPECT_EQ(manager.LoadFiles(&list, "", 0), brisvane::kOk);
  EXPECT_EQ(manager.LoadFiles(&list, "\\e", 0), brisvane::kOk);  // no file there, count already 3
  const std::map<std::string, std::string> expected{{"0", "c"}, {"1", "a"}, {"2", "c"}, {"9", "kept"}};
  EXPECT_EQ(entries(list), expected);

  // Deselecting keeps the count; only ResetCount starts it again.
  manager.CloseDir();
  manager.SetDir("C:\\top");
  CParse more;
  EXPECT_EQ(manager.LoadFiles(&more, "\\s", 1), brisvane::kOk);
  EXPECT_EQ(entries(more), (std::map<std::string, std::string>{{"3", "C:\\top\\s\\c"}}));

  manager.ResetCount();
  CParse none;
  // The code depends on the running count and not on this call alone: with the count back at 0, a
  // folder without files is an error, while the same folder gave success above.
  EXPECT_EQ(manager.LoadFiles(&none, "\\e", 1), brisvane::kNoPackageFiles);
  EXPECT_EQ(none.GetPropertyCnt(), 0);
  // A null list gives the same code.
  EXPECT_EQ(manager.LoadFiles(nullptr, "", 1), brisvane::kNoPackageFiles);
}

TEST_F(DirManagerTest, GetAllDirWritesNoOutput) {
  // Both outputs start with recognisable values, so a write to either of them would show. The
  // result code depends on the selection alone here, as C:\top is not laid out.
  CString sentinel("untouched");
  CString* list = &sentinel;
  int count = 7;
  CDirManager manager;
  EXPECT_EQ(manager.GetAllDir(&list, count), brisvane::kNoFolderSelected);
  manager.SetDir("C:\\top");
  EXPECT_EQ(manager.GetAllDir(&list, count), brisvane::kOk);
  EXPECT_EQ(list, &sentinel);
  EXPECT_EQ(count, 7);
}

// With no folder chosen every path would name the root of drive C; nothing there
// may be deleted, copied or listed.
TEST_F(DirManagerTest, AnEmptyPathLeavesTheDriveRootAlone) {
  lay({"a", "s/b", "dst/", "e/"});
  CDirManager manager;
  // The folder e is empty, so a plain removal would succeed if the call got as far as trying it.
  EXPECT_EQ(manager.DeleteDir("e", 0), brisvane::kFolderNotDeleted);
  EXPECT_EQ(manager.DeleteDir("", 1), brisvane::kFolderNotDeleted);
  EXPECT_EQ(manager.DeleteDir("s", 1), brisvane::kFolderNotDeleted);
  EXPECT_EQ(manager.DeleteFiles("", 1), brisvane::kFileNotDeleted);
  // The destination exists and the root holds files, so only the missing selection can stop this
  // copy.
  EXPECT_EQ(manager.CopyDir("", "C:\\dst"), brisvane::kFileNotCopied);
  EXPECT_EQ(manager.CopyFiles("", "C:\\dst", 1), brisvane::kFileNotCopied);
  EXPECT_EQ(manager.MoveDir("s", "C:\\moved"), brisvane::kMoveFailed);
  CParse list;
  EXPECT_EQ(manager.LoadFiles(&list, "", 1), brisvane::kNoPackageFiles);
  EXPECT_EQ(list.GetPropertyCnt(), 0);
  EXPECT_TRUE(exists("a"));
  EXPECT_TRUE(exists("s/b"));
  EXPECT_TRUE(exists("e"));
  EXPECT_FALSE(exists("dst/a"));
  EXPECT_FALSE(exists("moved"));
}

TEST_F(DirManagerTest, PathsOverlapWhenOneHoldsTheOtherComparingWholeNamesInAnyCase) {
  lay({"app/sub/", "apple/"});
  EXPECT_TRUE(brisvane::pathsOverlap("C:\\app", "c:\\APP\\"));
  EXPECT_TRUE(brisvane::pathsOverlap("C:\\app", "C:\\app\\sub"));
  EXPECT_TRUE(brisvane::pathsOverlap("C:\\app\\new\\deeper", "C:\\app"));
  EXPECT_TRUE(brisvane::pathsOverlap("C:\\", "C:\\app"));
  EXPECT_TRUE(brisvane::pathsOverlap("", "C:\\app"));
  EXPECT_FALSE(brisvane::pathsOverlap("C:\\app", "C:\\apple"));
  EXPECT_FALSE(brisvane::pathsOverlap("C:\\app", "D:\\app"));
  EXPECT_TRUE(brisvane::pathLiesWithin("C:\\app\\sub", "C:\\app"));
  EXPECT_FALSE(brisvane::pathLiesWithin("C:\\app", "C:\\app\\sub"));
}

}  // namespace
