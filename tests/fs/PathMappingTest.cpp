/*
 * Checks the conversion between Windows paths and host paths below a temporary machine root. The
 * table covers drives, separators and dots on names that are not on disk; the later tests make
 * folders to show matching without case, the creation of drive C, and relative paths. Others cover
 * the way back to Windows form, double-byte names, splitting off the last name and the exported
 * root. Several work with state of the whole process, such as the current directory, the active
 * code page and the last error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fs/FileApi.h"
#include "platform/fs/MachineRoot.h"
#include "platform/fs/PathMapping.h"
#include "platform/sync/LastError.h"
#include "platform/text/CodePage.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::MachineRootTest;
using testsupport::PrintTo;

struct MappingCase {
  const char* name;
  const char* windowsPath;
  const char* underRoot;  // expected host path below the machine root
};

class PathMappingTable : public MachineRootTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(PathMappingTable, MapsOntoTheMachineRoot) {
  EXPECT_EQ(platform::toHostPath(GetParam().windowsPath), root().path() + GetParam().underRoot);
}

// Dots are resolved on the text: in C:\a\.\b\..\c the single dot is dropped and the double one
// removes b, which leaves a/c. At the drive's root a double dot has nothing to remove, so
// C:\..\..\etc stays inside drive C.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathMappingTable,
    ::testing::Values(MappingCase{"DriveAndBackslashes", "C:\\a\\b", "/drives/c/a/b"},
                      MappingCase{"ForwardSlashes", "c:/a/b", "/drives/c/a/b"},
                      MappingCase{"MixedSeparators", "C:\\a/b\\", "/drives/c/a/b"},
                      MappingCase{"RepeatedSeparators", "C:\\\\a\\\\\\b", "/drives/c/a/b"},
                      MappingCase{"RootedWithoutDrive", "\\a\\b", "/drives/c/a/b"},
                      MappingCase{"OtherDrive", "D:\\x", "/drives/d/x"}, MappingCase{"DriveRoot", "C:\\", "/drives/c"},
                      MappingCase{"BareDrive", "c:", "/drives/c"},
                      MappingCase{"DotsResolved", "C:\\a\\.\\b\\..\\c", "/drives/c/a/c"},
                      MappingCase{"DotDotStopsAtDriveRoot", "C:\\..\\..\\etc", "/drives/c/etc"},
                      MappingCase{"NewNamesKeepCase", "C:\\NewFolder\\File.TXT", "/drives/c/NewFolder/File.TXT"}),
    testsupport::RowName());

TEST_F(MachineRootTest, FolderNamesMatchWithoutRegardToCase) {
  ASSERT_TRUE(CreateDirectoryA("C:\\TmpDown\\", nullptr));
  EXPECT_EQ(platform::toHostPath("c:\\tmpdown"), root().drive() + "/TmpDown");
  EXPECT_EQ(platform::toHostPath("C:\\TMPDOWN\\Setup.EXE"), root().drive() + "/TmpDown/Setup.EXE");
  // The folder exists under another case, so making it again must fail instead of leaving two
  // folders that differ only in case.
  EXPECT_FALSE(CreateDirectoryA("c:\\tmpdown", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(MachineRootTest, ExactNameWinsThenFirstInCaseInsensitiveOrder) {
  // The mapping creates drive C's folder, without which the two mkdir calls would fail.
  ASSERT_EQ(platform::toHostPath("C:\\"), root().drive());
  ASSERT_EQ(mkdir((root().drive() + "/abc").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((root().drive() + "/ABC").c_str(), 0777), 0);
  EXPECT_EQ(platform::toHostPath("C:\\abc"), root().drive() + "/abc");
  EXPECT_EQ(platform::toHostPath("C:\\ABC"), root().drive() + "/ABC");
  // Abc has no exact match. Of the two candidates ABC comes first, as A (0x41) sorts before a
  // (0x61).
  EXPECT_EQ(platform::toHostPath("C:\\Abc"), root().drive() + "/ABC");
}

TEST_F(MachineRootTest, DriveCIsCreatedOnFirstUseOtherDrivesAreNot) {
  // hostMode gives -1 for a path that does not exist, so this shows that drive C is absent until
  // something is mapped.
  EXPECT_EQ(testsupport::hostMode(root().drive('c')), -1);
  (void)platform::toHostPath("C:\\x");
  EXPECT_NE(testsupport::hostMode(root().drive('c')), -1);
  (void)platform::toHostPath("D:\\x");
  EXPECT_EQ(testsupport::hostMode(root().drive('d')), -1);
  // The parent, drive D's folder, is missing, so the error is about the path and not about the
  // name x.
  EXPECT_FALSE(CreateDirectoryA("D:\\x", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(MachineRootTest, HostPathsAreTakenAsTheyAre) {
  // A leading forward slash marks a host path, while a leading backslash, as in the table's
  // RootedWithoutDrive, means the root of drive C.
  EXPECT_EQ(platform::toHostPath("/tmp/Some/Where"), "/tmp/Some/Where");
  // Even in a host path backslashes become slashes, and repeated separators are merged.
  EXPECT_EQ(platform::toHostPath("/tmp\\a//b"), "/tmp/a/b");
}

TEST_F(MachineRootTest, RelativePathsFollowTheCurrentDirectory) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Work", nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\work"));
  char buffer[MAX_PATH];
  // On success the length comes back without the terminator: C:\Work has 7 characters. The
  // directory is reported as spelled on disk, not as it was passed in.
  ASSERT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 7u);
  EXPECT_STREQ(buffer, "C:\\Work");
  EXPECT_EQ(platform::toHostPath("sub\\file.txt"), root().drive() + "/Work/sub/file.txt");
  // From C:\Work the first double dot reaches the drive's root and the second stays there, so the
  // result is x directly below drive C.
  EXPECT_EQ(platform::toHostPath("..\\..\\x"), root().drive() + "/x");
  EXPECT_EQ(platform::toFullWindowsPath("sub\\.\\file.txt"), "C:\\Work\\sub\\file.txt");

  // Outside the drives the current directory is reported in host form.
  ASSERT_EQ(chdir(root().path().c_str()), 0);
  // buffer is filled anew here and then serves as the base that the relative name must be joined
  // to.
  ASSERT_GT(GetCurrentDirectoryA(sizeof buffer, buffer), 0u);
  EXPECT_EQ(std::string(buffer), platform::toWindowsPath(root().path()));
  EXPECT_EQ(buffer[0], '/');
  EXPECT_EQ(platform::toHostPath("file.txt"), std::string(buffer) + "/file.txt");
}

TEST_F(MachineRootTest, CurrentDirectoryReportsTheNeededSize) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  // The x bytes show that a buffer that is too small is left alone. Unlike the length on success,
  // the size returned then counts the terminator.
  char small[2] = {'x', 'x'};
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), 4u);  // "C:\" and its terminator
  EXPECT_EQ(small[0], 'x');
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(MachineRootTest, HostPathsComeBackAsWindowsPaths) {
  EXPECT_EQ(platform::toWindowsPath(root().drive() + "/TmpDown/a.txt"), "C:\\TmpDown\\a.txt");
  EXPECT_EQ(platform::toWindowsPath(root().drive()), "C:\\");
  // Drive D converts back although its folder was never made, and the trailing slash is dropped.
  EXPECT_EQ(platform::toWindowsPath(root().path() + "/drives/d/x/"), "D:\\x");
  EXPECT_EQ(platform::toWindowsPath("/etc//passwd"), "/etc/passwd");
  // drivesx begins with the same letters as the drives folder but is another one, so the
  // comparison must end at a whole name.
  EXPECT_EQ(platform::toWindowsPath(root().path() + "/drivesx/c"), root().path() + "/drivesx/c");
}

TEST_F(MachineRootTest, TrailBytesAreNeverSeparators) {
  const UINT previous = GetACP();
  platform::setActiveCodePage(936);
  // "\x95\x5C" is one double-byte character whose trail byte is the backslash's.
  const std::string name = "\x95\x5C";
  // Splitting at each 5C byte would cut the character in two and leave a stray 95 as the folder's
  // name.
  EXPECT_EQ(platform::toHostPath("C:\\" + name + "\\x"), root().drive() + "/" + name + "/x");
  EXPECT_EQ(platform::toWindowsPath(root().drive() + "/" + name), "C:\\" + name);
  platform::setActiveCodePage(previous);
}

TEST_F(MachineRootTest, SplitsAtTheLastSeparator) {
  using Split = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(platform::splitLastComponent("C:\\a\\*.*"), (Split{"C:\\a", "*.*"}));
  // Just one separator is taken away, so of the two backslashes one stays with the folder part.
  EXPECT_EQ(platform::splitLastComponent("C:\\\\*.*"), (Split{"C:\\", "*.*"}));
  // The colon of a drive also ends the folder part but stays in it, because C without its colon
  // would be a plain name.
  EXPECT_EQ(platform::splitLastComponent("C:*.*"), (Split{"C:", "*.*"}));
  // The lone leading backslash is kept: an empty folder part, as in the next check, means that no
  // folder was given.
  EXPECT_EQ(platform::splitLastComponent("\\x"), (Split{"\\", "x"}));
  EXPECT_EQ(platform::splitLastComponent("x"), (Split{"", "x"}));
}

TEST_F(MachineRootTest, SettingTheRootExportsIt) {
  EXPECT_EQ(platform::machineRoot(), root().path());
  // Programs started from a test inherit the environment, so the exported variable makes them work
  // on the same root.
  const char* exported = std::getenv("BRISVANE_ROOT");
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(std::string(exported), root().path());
}

}  // namespace
