#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace std::string_literals;
using testsupport::PrintTo;

// Opens the manager's protected side to the tests: the folder is selected
// directly, as SetPackage would.
class TestPackage : public CPackageManager {
 public:
  using CPackageManager::LoadVersion;
  void select(const char* folder) { packageDir.SetDir(folder); }
  [[nodiscard]] const CPackageProfile& parsed() const { return profile; }
};

// An absent optional means no file is written, while an empty string writes an empty file. The two
// end in different codes, kNoVersionFile and kNothingRead.
struct VersionRow {
  const char* name;
  std::optional<std::string> top;     // "version.txt" at the top, if any
  std::optional<std::string> inDataA;  // "data-a\version.txt", if any
  long result;
  std::string versionText;
  const char* version;
  LONG mainNumber;
  LONG lastDigit;
  BOOL isLongForm;
  BOOL isShortForm;
};

class VersionFileTest : public ::testing::TestWithParam<VersionRow> {
 protected:
  VersionFileTest() {
    // mkdir makes one level at a time, so the parent must exist before the drive folder.
    mkdir((root_.path() + "/drives").c_str(), 0755);
    mkdir(package().c_str(), 0755);
  }
  [[nodiscard]] std::string package() const { return root_.drive('c'); }

 private:
  testsupport::TempRoot root_;
};

TEST_P(VersionFileTest, LoadsTheVersion) {
  const VersionRow& row = GetParam();
  mkdir((package() + "/pkg").c_str(), 0755);
  if (row.top) testsupport::writeHostFile(package() + "/pkg/version.txt", *row.top);
  if (row.inDataA) {
    mkdir((package() + "/pkg/data-a").c_str(), 0755);
    testsupport::writeHostFile(package() + "/pkg/data-a/version.txt", *row.inDataA);
  }
  TestPackage manager;
  manager.select("C:\\pkg");
  ASSERT_EQ(manager.LoadVersion(), row.result);
  // Failing rows are compared too: their manager is new, so text and profile must still be empty
  // after the error.
  EXPECT_EQ(std::string(manager.GetVersion().View()), row.versionText);
  const CPackageProfile& profile = manager.parsed();
  EXPECT_EQ(profile.version, row.version);
  EXPECT_EQ(profile.mainNumber, row.mainNumber);
  EXPECT_EQ(profile.lastDigit, row.lastDigit);
  EXPECT_EQ(profile.isLongForm, row.isLongForm);
  EXPECT_EQ(profile.isShortForm, row.isShortForm);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VersionFileTest,
    ::testing::Values(
        VersionRow{"ShortForm", "3.1.0.0012", {}, 0, "3.1.0.0012", "3100012", 3100, 2, 0, 1},
        VersionRow{"LongForm", "2004.05.20B", {}, 0, "2004.05.20B", "20040520B", 2004, 0, 1, 0},
        VersionRow{"NeitherForm", "1.2.3.4", {}, 0, "1.2.3.4", "1234", 1234, 0, 0, 0},
        VersionRow{"OnlyTwelveBytesCount", "123456789012345", {}, 0, "123456789012", "123456789012", 1234, 0, 0, 0},
        VersionRow{"TrailingCrLfIsNotPartOfIt", "1.2.3.456\r\n", {}, 0, "1.2.3.456", "123456", 1234, 0, 0, 0},
        VersionRow{"ShortFormWithCrLf", "3.1.0.0012\r\n", {}, 0, "3.1.0.0012", "3100012", 3100, 2, 0, 1},
        VersionRow{"ShortFormWithLf", "3.1.0.0012\n", {}, 0, "3.1.0.0012", "3100012", 3100, 2, 0, 1},
        VersionRow{"LongFormWithLineEndCut", "2004.05.20B\r\n", {}, 0, "2004.05.20B", "20040520B", 2004, 0, 1, 0},
        VersionRow{"TrailingBlanksAndTab", "1.0.0.0001 \t \n", {}, 0, "1.0.0.0001", "1000001", 1000, 1, 0, 1},
        VersionRow{"OnlyALineEnd", "\r\n", {}, 0, "", "", 0, 0, 0, 0},
        VersionRow{"InnerLineEndKept", "1.2\r\n3", {}, 0, "1.2\r\n3", "12\r\n3", 12, 0, 0, 0},
        VersionRow{"OnlySpaces", "        ", {}, 0, "", "", 0, 0, 0, 0},
        VersionRow{"SpacesRemovedBeforeTheCut", " 3.1.0 .0012", {}, 0, "3.1.0.0012", "3100012", 3100, 2, 0, 1},
        VersionRow{"StopsAtANul", "1.2\0zzzzzzz"s, {}, 0, "1.2", "12", 12, 0, 0, 0},
        VersionRow{"LowerCaseKeptInTheText", "2004.05.20b", {}, 0, "2004.05.20b", "20040520B", 2004, 0, 1, 0},
        VersionRow{"DataAWins", "1.0.0.0001", "2.0.0.0002", 0, "2.0.0.0002", "2000002", 2000, 2, 0, 1},
        VersionRow{"DataAOnly", {}, "2.0.0.0002", 0, "2.0.0.0002", "2000002", 2000, 2, 0, 1},
        VersionRow{"NoVersionFile", {}, {}, brisvane::kNoVersionFile, "", "", 0, 0, 0, 0},
        VersionRow{"EmptyFile", "", {}, brisvane::kNothingRead, "", "", 0, 0, 0, 0}),
    testsupport::RowName{});

class VersionFileEdgeTest : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    mkdir((root().path() + "/drives").c_str(), 0755);
    mkdir(root().drive('c').c_str(), 0755);
    mkdir(pkg().c_str(), 0755);
  }
  [[nodiscard]] std::string pkg() const { return root().drive('c') + "/pkg"; }
};

TEST_F(VersionFileEdgeTest, NameMatchesInAnyCase) {
  testsupport::writeHostFile(pkg() + "/VERSION.TXT", "3.1.0.0012");
  TestPackage manager;
  // The folder is selected in the other case as well, so both the folder and the file name have to
  // match without regard to case.
  manager.select("C:\\PKG");
  EXPECT_EQ(manager.LoadVersion(), brisvane::kOk);
  EXPECT_EQ(manager.GetVersion(), "3.1.0.0012");
}

TEST_F(VersionFileEdgeTest, UnopenableFileGives141) {
  // Listed as a file, but it leads nowhere.
  ASSERT_EQ(symlink((pkg() + "/gone").c_str(), (pkg() + "/version.txt").c_str()), 0);
  TestPackage manager;
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.LoadVersion(), brisvane::kFileNotOpened);
  EXPECT_EQ(manager.GetVersion(), "");
}

TEST_F(VersionFileEdgeTest, NoFolderSelectedGives142) {
  TestPackage manager;
  EXPECT_EQ(manager.LoadVersion(), brisvane::kNoVersionFile);
}

TEST_F(VersionFileEdgeTest, AFailedLoadKeepsTheEarlierVersion) {
  testsupport::writeHostFile(pkg() + "/version.txt", "3.1.0.0012");
  // The second folder exists but is empty, so the later failure comes from the missing file and
  // not from a missing folder.
  mkdir((pkg() + "2").c_str(), 0755);
  TestPackage manager;
  manager.select("C:\\pkg");
  ASSERT_EQ(manager.LoadVersion(), brisvane::kOk);
  manager.select("C:\\pkg2");
  EXPECT_EQ(manager.LoadVersion(), brisvane::kNoVersionFile);
  // Text and profile must both survive; if only one were cleared, the manager would describe two
  // different versions.
  EXPECT_EQ(manager.GetVersion(), "3.1.0.0012");
  EXPECT_EQ(manager.parsed().version, "3100012");
}

TEST_F(VersionFileEdgeTest, CopiesCarryTheVersion) {
  testsupport::writeHostFile(pkg() + "/version.txt", "2004.05.20B");
  TestPackage manager;
  manager.select("C:\\pkg");
  ASSERT_EQ(manager.LoadVersion(), brisvane::kOk);
  // Copy construction and assignment are separate paths, so each gets its own manager. The new
  // manager at the end shows that the version comes from the copying and is not shared by all
  // managers.
  const CPackageManager copy(manager);
  CPackageManager assigned;
  assigned = manager;
  EXPECT_EQ(copy.GetVersion(), "2004.05.20B");
  EXPECT_EQ(assigned.GetVersion(), "2004.05.20B");
  EXPECT_EQ(CPackageManager().GetVersion(), "");
}

}  // namespace
