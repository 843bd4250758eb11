/*
 * Pins down the results of IsValidFolderName, which judges one name, and of MakeFolderPath, which
 * judges or creates a whole path. The second argument of MakeFolderPath separates the two uses:
 * with 1 the tests expect a syntax check, with 0 they expect folders to appear on disk. Its
 * results here are 0 for success, 1 for an invalid path and 2 for a folder that cannot be made.
 */
#include <gtest/gtest.h>

#include <string>

#include "dir/FolderPath.h"
#include "tests/shell/ShellTesting.h"
#include "tests/support/CodePageScope.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::PrintTo;

struct NameRow {
  const char* name;
  const char* folder;
  int valid;
};

class FolderNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(FolderNames, AreJudgedByTheirEdgesAndTheirCharacters) {
  EXPECT_EQ(IsValidFolderName(GetParam().folder), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderNames,
    ::testing::Values(NameRow{"Plain", "Package v2", 1}, NameRow{"DotInside", "v2.1", 1}, NameRow{"Empty", "", 0},
                      NameRow{"LeadingDot", ".hidden", 0}, NameRow{"TrailingDot", "name.", 0},
                      NameRow{"LeadingSpace", " name", 0}, NameRow{"TrailingSpace", "name ", 0},
                      NameRow{"LeadingTab", "\tname", 0}, NameRow{"TrailingTab", "name\t", 0},
                      NameRow{"Quote", "a\"b", 0}, NameRow{"Star", "a*b", 0}, NameRow{"Slash", "a/b", 0},
                      NameRow{"Colon", "a:b", 0}, NameRow{"Less", "a<b", 0}, NameRow{"Greater", "a>b", 0},
                      NameRow{"Question", "a?b", 0}, NameRow{"Backslash", "a\\b", 0}, NameRow{"Bar", "a|b", 0}),
    testsupport::RowName{});

TEST(FolderNames, NullIsInvalid) { EXPECT_EQ(IsValidFolderName(nullptr), 0); }

// In code page 932 the byte 0x95 leads a two-byte character whose second byte, 0x5C, equals an
// ASCII backslash. Scanning byte by byte would refuse the name and would see the path as ending in
// a backslash.
TEST(FolderNames, ATrailByteIsNeverTakenForABackslash) {
  testsupport::CodePageScope shiftJis(932);
  EXPECT_EQ(IsValidFolderName("\x95\x5C"), 1);         // one double-byte character
  EXPECT_EQ(IsValidFolderName("\x95\x5C" "\\x"), 0);   // and then a real backslash
  EXPECT_EQ(MakeFolderPath("C:\\\x95\x5C", 1), 0);
}

struct SyntaxRow {
  const char* name;
  const char* path;
  int result;
};

class FolderSyntax : public ::testing::TestWithParam<SyntaxRow> {};

TEST_P(FolderSyntax, IsCheckedPastTheDrivePart) { EXPECT_EQ(MakeFolderPath(GetParam().path, 1), GetParam().result); }

// The first three characters are skipped, so "C:*pkg" passes in spite of its star. Checking starts
// at the fourth: "C:\\pkg" with a doubled backslash fails there on an empty component, and "v2."
// fails on its trailing dot.
INSTANTIATE_TEST_SUITE_P(
    Rows, FolderSyntax,
    ::testing::Values(SyntaxRow{"Folder", "C:\\pkg\\v2", 0}, SyntaxRow{"DriveRoot", "C:\\", 0},
                      SyntaxRow{"AnyThreeCharacters", "C:x", 0}, SyntaxRow{"DrivePartNotExamined", "C:*pkg", 0},
                      SyntaxRow{"OneCharacter", "C", 1}, SyntaxRow{"TwoCharacters", "C:", 1},
                      SyntaxRow{"Empty", "", 1}, SyntaxRow{"EndsInBackslash", "C:\\pkg\\", 1},
                      SyntaxRow{"TwoBackslashes", "C:\\pkg\\\\v2", 1}, SyntaxRow{"BackslashAfterDrive", "C:\\\\pkg", 1},
                      SyntaxRow{"BadComponent", "C:\\pkg\\v2.\\x", 1}, SyntaxRow{"ForbiddenCharacter", "C:\\a|b", 1}),
    testsupport::RowName{});

TEST(FolderSyntax, NullAndOverlongPathsAreInvalid) {
  EXPECT_EQ(MakeFolderPath(nullptr, 1), 1);
  // With MAX_PATH at 260 this is 3 + 260 = 263 characters. The longest accepted path below has 3 +
  // 256 = 259, which fills 260 with its terminator.
  const std::string overlong = "C:\\" + std::string(MAX_PATH, 'a');
  EXPECT_EQ(MakeFolderPath(overlong.c_str(), 1), 1);
  EXPECT_EQ(MakeFolderPath(overlong.c_str(), 0), 1);
  const std::string longest = "C:\\" + std::string(MAX_PATH - 4, 'a');
  EXPECT_EQ(MakeFolderPath(longest.c_str(), 1), 0);
}

class FolderCreation : public testsupport::ShellTest {};

TEST_F(FolderCreation, EveryMissingLevelIsMadeFromTheTopDown) {
  makeFolders("pkg");
  EXPECT_EQ(MakeFolderPath("C:\\pkg\\new\\deeper", 0), 0);
  EXPECT_TRUE(folderExists("pkg/new/deeper"));
}

// While creating, names are checked as they are reached: "made" already exists when "bad." is
// refused, and it is not removed again.
TEST_F(FolderCreation, AnInvalidNameStopsTheCreationWhereItStands) {
  EXPECT_EQ(MakeFolderPath("C:\\made\\bad.\\x", 0), 1);
  EXPECT_TRUE(folderExists("made"));  // the level before it stays
  EXPECT_FALSE(folderExists("made/bad."));
}

TEST_F(FolderCreation, AFileInTheWayCannotBeMadeAFolder) {
  // An empty relative path makes the folder of drive C itself, which the file needs to be written
  // into.
  makeFolders("");
  testsupport::writeHostFile(root().drive('c') + "/blocker", "a file");
  ASSERT_TRUE(testsupport::hostExists(root().drive('c') + "/blocker"));
  EXPECT_EQ(MakeFolderPath("C:\\blocker\\x", 0), 2);
}

// A root cannot be created, so a drive that is absent gives 2, both for the root and for a folder
// below it.
TEST_F(FolderCreation, ADriveRootMustExist) {
  EXPECT_EQ(MakeFolderPath("C:\\", 0), 0);
  EXPECT_EQ(MakeFolderPath("Q:\\", 0), 2);
  EXPECT_EQ(MakeFolderPath("Q:\\a", 0), 2);
}

}  // namespace
