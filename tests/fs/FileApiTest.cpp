/*
 * Checks the Windows-style file calls against a host folder that stands for drive C. A test sets
 * up or inspects entries with host calls, through paths built by onC, and acts on them through C:
 * paths, so both the reported result and the state on disk are held to account. The error has to
 * be read straight after the failing call, from GetLastError for the calls ending in A and from
 * errno for those starting with an underscore, because a later call may overwrite it. The
 * table-driven fixtures run one test body over rows that carry their own setup, paths or expected
 * modes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/FileErrors.h"
#include "platform/fs/Io.h"
#include "platform/fs/PathMapping.h"
#include "platform/sync/LastError.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::hostExists;
using testsupport::hostMode;
using testsupport::readHostFile;
using testsupport::writeHostFile;
using testsupport::PrintTo;

class FileApiTest : public testsupport::MachineRootTest {
 protected:
  // Drive C comes with the first use of a C: path.
  void SetUp() override { ASSERT_EQ(platform::toHostPath("C:\\"), root().drive()); }
  // Plain joining, with no case folding and no backslash handling: the relative part must use
  // forward slashes and the exact case the entry has on the host.
  [[nodiscard]] std::string onC(const std::string& relative) const { return root().drive() + "/" + relative; }
};

// Each row makes a read-only entry and tries to get rid of it or write over it; the
// platform refuses, whoever the caller is (these tests run as root too).
struct ReadOnlyCase {
  const char* name;
  // Runs before attempt and gets the host path of drive C, so it can set modes with chmod or mkdir
  // without going through the calls under test.
  std::function<void(const std::string& driveC)> prepare;
  // Each row tests its error inside the same expression as the call, since the calls report in
  // different places: GetLastError, errno or a CFileException.
  std::function<bool()> attempt;  // true when the call failed as the platform fails it
  const char* survivor;           // host path below drive C that must be unchanged
  const char* survivorContent;    // nullptr for a folder
};

class ReadOnlyRefusal : public FileApiTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

// A refusal with the right error is not enough, so the entry is looked up on the host afterwards.
// That lookup is an ASSERT because comparing the content of a missing file would tell nothing; a
// folder row has null content and stops there.
TEST_P(ReadOnlyRefusal, IsRefusedAndLeavesTheEntry) {
  GetParam().prepare(root().drive());
  EXPECT_TRUE(GetParam().attempt());
  ASSERT_TRUE(hostExists(onC(GetParam().survivor)));
  if (GetParam().survivorContent != nullptr) {
    EXPECT_EQ(readHostFile(onC(GetParam().survivor)), GetParam().survivorContent);
  }
}

// The host decides on unlink by the folder's permissions, not the file's, and lets root write
// regardless of mode. Mode 0444 alone therefore protects nothing here, and the refusal must come
// from the calls under test. The content goes in before chmod, while the file can still be written
// by an ordinary user.
void makeReadOnlyFile(const std::string& driveC) {
  writeHostFile(driveC + "/locked.txt", "keep");
  chmod((driveC + "/locked.txt").c_str(), 0444);
}

// Some rows spell the name in another case, such as LOCKED.TXT for locked.txt or frozen for
// Frozen. Expecting access denied there also shows that the entry was found, since a failed lookup
// would give a different error.
INSTANTIATE_TEST_SUITE_P(
    Calls, ReadOnlyRefusal,
    ::testing::Values(
        ReadOnlyCase{"DeleteFileA", makeReadOnlyFile,
                     [] { return !DeleteFileA("C:\\LOCKED.TXT") && GetLastError() == ERROR_ACCESS_DENIED; },
                     "locked.txt", "keep"},
        ReadOnlyCase{"Unlink", makeReadOnlyFile, [] { return _unlink("C:\\locked.txt") == -1 && errno == EACCES; },
                     "locked.txt", "keep"},
        ReadOnlyCase{
            "CopyFileAOntoIt",
            [](const std::string& driveC) {
              // The source must exist as well, or the copy would fail for a missing file and not
              // for its read-only destination.
              makeReadOnlyFile(driveC);
              writeHostFile(driveC + "/new.txt", "new");
            },
            [] { return !CopyFileA("C:\\new.txt", "C:\\locked.txt", FALSE) && GetLastError() == ERROR_ACCESS_DENIED; },
            "locked.txt", "keep"},
        ReadOnlyCase{"OpenForWriting", makeReadOnlyFile,
                     [] {
                       // With an exception object passed in, Open returns FALSE and fills m_cause,
                       // so the lambda can give a plain bool without a try block.
                       CFile file;
                       CFileException error;
                       return !file.Open("C:\\locked.txt", CFile::modeWrite, &error) &&
                              error.m_cause == CFileException::accessDenied;
                     },
                     "locked.txt", "keep"},
        ReadOnlyCase{"RemoveDirectoryA", [](const std::string& driveC) { mkdir((driveC + "/Frozen").c_str(), 0555); },
                     [] { return !RemoveDirectoryA("C:\\Frozen") && GetLastError() == ERROR_ACCESS_DENIED; }, "Frozen",
                     nullptr},
        ReadOnlyCase{"Rmdir", [](const std::string& driveC) { mkdir((driveC + "/Frozen").c_str(), 0555); },
                     [] { return _rmdir("C:\\frozen") == -1 && errno == EACCES; }, "Frozen", nullptr},
        ReadOnlyCase{
            "AccessForWriting", makeReadOnlyFile,
            [] { return _access("C:\\locked.txt", 2) == -1 && errno == EACCES && _access("C:\\locked.txt", 4) == 0; },
            "locked.txt", "keep"}),
    testsupport::RowName());

TEST_F(FileApiTest, DeleteFileRemovesAWritableFile) {
  writeHostFile(onC("gone.txt"), "x");
  EXPECT_TRUE(DeleteFileA("c:\\GONE.txt"));
  EXPECT_FALSE(hostExists(onC("gone.txt")));
  // The second delete finds the folder but no file in it. Below, the folder itself is missing,
  // which is told apart as ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(DeleteFileA("C:\\gone.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\nowhere\\gone.txt"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileApiTest, RemoveDirectoryRefusesAFolderThatHoldsAnything) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Full", nullptr));
  writeHostFile(onC("Full/a"), "a");
  EXPECT_FALSE(RemoveDirectoryA("C:\\Full"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(_rmdir("C:\\Full"), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  ASSERT_TRUE(DeleteFileA("C:\\Full\\a"));
  // Once emptied, the folder is found in spite of the other case and the trailing backslash.
  EXPECT_TRUE(RemoveDirectoryA("C:\\full\\"));
  EXPECT_FALSE(hostExists(onC("Full")));
  // The root of the drive is refused as access denied, whatever it holds.
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, CreateDirectoryIsOneLevelAndFailsOnAnExistingFolder) {
  EXPECT_TRUE(CreateDirectoryA("C:\\One", nullptr));
  EXPECT_FALSE(CreateDirectoryA("C:\\One", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Two does not exist and is not made on the way, so the failure is about the path and not about
  // Three.
  EXPECT_FALSE(CreateDirectoryA("C:\\Two\\Three", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(_mkdir("C:\\One"), -1);
  EXPECT_EQ(errno, EEXIST);
  // The existing parent is matched without regard to case, so Sub lands in One and no second
  // folder called one appears.
  EXPECT_EQ(_mkdir("C:\\one\\Sub"), 0);
  EXPECT_TRUE(hostExists(onC("One/Sub")));
}

TEST_F(FileApiTest, CopyFileCopiesContentModeAndTime) {
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // The term i * 7 alone repeats every 256 bytes, so all blocks of 4096 would look alike. Adding i
  // / 4096 shifts each block by one from the block before it, and a block dropped, doubled or
  // swapped with its neighbour shows up in the comparison. The 17 bytes past 3 MiB leave a short
  // last piece.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  writeHostFile(onC("setup.sh"), content);
  ASSERT_EQ(chmod(onC("setup.sh").c_str(), 0750), 0);
  ASSERT_TRUE(CreateDirectoryA("C:\\Backup", nullptr));
  ASSERT_TRUE(CopyFileA("C:\\setup.sh", "C:\\Backup\\setup.sh", TRUE));
  EXPECT_EQ(readHostFile(onC("Backup/setup.sh")), content);
  EXPECT_EQ(hostMode(onC("Backup/setup.sh")), 0750);
  struct stat from {};
  struct stat to {};
  ASSERT_EQ(stat(onC("setup.sh").c_str(), &from), 0);
  ASSERT_EQ(stat(onC("Backup/setup.sh").c_str(), &to), 0);
  // Only whole seconds are compared; the nanosecond part of the time is not checked.
  EXPECT_EQ(from.st_mtim.tv_sec, to.st_mtim.tv_sec);
}

TEST_F(FileApiTest, CopyFileReplacesOnlyWhenAllowed) {
  writeHostFile(onC("a.txt"), "new");
  writeHostFile(onC("b.txt"), "old");
  // TRUE as the last argument means fail if the destination exists, and the old content must then
  // be untouched.
  EXPECT_FALSE(CopyFileA("C:\\a.txt", "C:\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(readHostFile(onC("b.txt")), "old");
  // B.TXT must resolve to the existing b.txt. Had it become an entry of its own, b.txt would still
  // read old and the count at the end would be 3.
  EXPECT_TRUE(CopyFileA("C:\\a.txt", "C:\\B.TXT", FALSE));
  EXPECT_EQ(readHostFile(onC("b.txt")), "new");
  EXPECT_FALSE(CopyFileA("C:\\missing.txt", "C:\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileA("C:\\a.txt", "C:\\nowhere\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // No temporary file is left behind by a copy.
  int entries = 0;
  // Each regular file adds 1, so a.txt and b.txt give 2; a leftover under any name would raise the
  // count.
  for (const auto& entry : std::filesystem::directory_iterator(root().drive())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 2);
}

// A copy made where nothing stood is written in place; if the copy fails there is
// neither a partial file nor a temporary one. /proc/self/mem opens but cannot be
// read from its start.
TEST_F(FileApiTest, AFailedCopyLeavesNothingNewAndTheOldFileWhole) {
  EXPECT_FALSE(CopyFileA("/proc/self/mem", "C:\\new.bin", FALSE));
  EXPECT_FALSE(hostExists(onC("new.bin")));
  writeHostFile(onC("old.bin"), "old");
  EXPECT_FALSE(CopyFileA("/proc/self/mem", "C:\\old.bin", FALSE));
  EXPECT_EQ(readHostFile(onC("old.bin")), "old");
  int entries = 0;
  // Only old.bin may remain: a partial new.bin or a temporary file from either failed copy would
  // make this 2 or more.
  for (const auto& entry : std::filesystem::directory_iterator(root().drive())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(FileApiTest, CopyOntoADanglingLinkReplacesTheLinkItself) {
  writeHostFile(onC("a.txt"), "new");
  ASSERT_EQ(symlink("missing-target", onC("link.txt").c_str()), 0);
  // The link itself counts as an existing destination, although its target does not exist.
  EXPECT_FALSE(CopyFileA("C:\\a.txt", "C:\\link.txt", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFileA("C:\\a.txt", "C:\\link.txt", FALSE));
  struct stat info {};
  // lstat looks at the entry itself, where stat would follow a link and hide whether it had been
  // replaced.
  ASSERT_EQ(lstat(onC("link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(readHostFile(onC("link.txt")), "new");
  // Writing through the link would have created this target.
  EXPECT_FALSE(hostExists(onC("missing-target")));
}

struct CopyModeCase {
  const char* name;
  mode_t sourceMode;
  const char* destination;
  int expected;
};

class CopiedFileMode : public FileApiTest, public ::testing::WithParamInterface<CopyModeCase> {};

// The process's umask takes bits away from every file it creates; a copy must
// still carry the source's own.
TEST_P(CopiedFileMode, IsTheSourcesWhateverTheUmask) {
  writeHostFile(onC("source.bin"), "data");
  // chmod is not subject to the umask, so the source has exactly the mode of the row.
  ASSERT_EQ(chmod(onC("source.bin").c_str(), GetParam().sourceMode), 0);
  // With 077 a file created as 0644 would end up as 0600. The umask belongs to the whole process,
  // so it is put back straight after the copy and before any ASSERT can leave the test.
  const mode_t previous = umask(077);
  const BOOL copied = CopyFileA("C:\\source.bin", GetParam().destination, FALSE);
  umask(previous);
  ASSERT_TRUE(copied);
  EXPECT_EQ(hostMode(platform::toHostPath(GetParam().destination)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, CopiedFileMode,
                         ::testing::Values(CopyModeCase{"Plain", 0644, "C:\\copy.bin", 0644},
                                           CopyModeCase{"GroupWritable", 0664, "C:\\copy.bin", 0664},
                                           CopyModeCase{"ReadOnly", 0444, "C:\\copy.bin", 0444},
                                           CopyModeCase{"Program", 0644, "C:\\Setup.EXE", 0755},
                                           CopyModeCase{"ReplacingAFile", 0640, "C:\\source.bin", 0640}),
                         testsupport::RowName());

TEST_F(FileApiTest, MoveFileRenamesButNeverReplaces) {
  writeHostFile(onC("a.txt"), "a");
  writeHostFile(onC("b.txt"), "b");
  EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileA("C:\\a.txt", "C:\\c.txt"));
  EXPECT_EQ(readHostFile(onC("c.txt")), "a");
  EXPECT_FALSE(hostExists(onC("a.txt")));
  // A new name that differs only in case finds the file itself, which must not count as an
  // existing destination; the host entry takes the new spelling.
  EXPECT_TRUE(MoveFileA("C:\\c.txt", "C:\\C.TXT"));
  EXPECT_TRUE(hostExists(onC("C.TXT")));
  EXPECT_FALSE(hostExists(onC("c.txt")));
}

TEST_F(FileApiTest, AttributesFollowTheOwnerWriteBit) {
  writeHostFile(onC("f.txt"), "f");
  ASSERT_TRUE(CreateDirectoryA("C:\\D", nullptr));
  EXPECT_EQ(GetFileAttributesA("C:\\f.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesA("C:\\d"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_READONLY));
  // Setting read-only clears the write bits of owner, group and others. Going back to normal is
  // checked below only for the owner's bit.
  EXPECT_EQ(hostMode(onC("f.txt")) & 0222, 0);
  EXPECT_EQ(GetFileAttributesA("C:\\f.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_FALSE(DeleteFileA("C:\\f.txt"));
  EXPECT_TRUE(SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_NE(hostMode(onC("f.txt")) & 0200, 0);
  EXPECT_TRUE(DeleteFileA("C:\\f.txt"));
  EXPECT_EQ(GetFileAttributesA("C:\\f.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(_access("C:\\f.txt", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // Mode 6 asks for reading (4) and writing (2) together. Mode 1 is not a valid request and gives
  // EINVAL, even though the folder exists.
  EXPECT_EQ(_access("C:\\d", 6), 0);
  EXPECT_EQ(_access("C:\\d", 1), -1);
  EXPECT_EQ(errno, EINVAL);
}

struct ProgramNameCase {
  const char* name;
  const char* windowsPath;
  bool executable;
};

class CreatedFileMode : public FileApiTest, public ::testing::WithParamInterface<ProgramNameCase> {};

TEST_P(CreatedFileMode, ProgramsAreKnownByTheirName) {
  CFile file(GetParam().windowsPath, CFile::modeCreate | CFile::modeWrite);
  // The content starts like a script in every row, so the rows that expect no execute bit show
  // that the name decides and not the content.
  file.Write("#!/bin/sh\n", 10);
  file.Close();
  const std::string host = platform::toHostPath(GetParam().windowsPath);
  EXPECT_EQ((hostMode(host) & 0100) != 0, GetParam().executable);
}

// Only the last extension counts, in any case: setup.exe.txt is no program, and neither is a file
// called exe without a dot.
INSTANTIATE_TEST_SUITE_P(Names, CreatedFileMode,
                         ::testing::Values(ProgramNameCase{"Exe", "C:\\setup.exe", true},
                                           ProgramNameCase{"UpperCom", "C:\\RUN.COM", true},
                                           ProgramNameCase{"Bat", "C:\\go.Bat", true},
                                           ProgramNameCase{"Cmd", "C:\\go.cmd", true},
                                           ProgramNameCase{"Text", "C:\\readme.txt", false},
                                           ProgramNameCase{"ExeInside", "C:\\setup.exe.txt", false},
                                           ProgramNameCase{"NoDot", "C:\\exe", false}),
                         testsupport::RowName());

TEST_F(FileApiTest, RecreatingAProgramMakesItExecutable) {
  writeHostFile(onC("setup.exe"), "old");
  ASSERT_EQ(chmod(onC("setup.exe").c_str(), 0644), 0);
  CFile file("C:\\setup.exe", CFile::modeCreate | CFile::modeWrite);
  file.Close();
  // Truncating an existing file on the host keeps its old mode, so 0755 appears only if the open
  // also sets the mode of a file that was already there.
  EXPECT_EQ(hostMode(onC("setup.exe")), 0755);
  EXPECT_EQ(readHostFile(onC("setup.exe")), "");
}

}  // namespace
