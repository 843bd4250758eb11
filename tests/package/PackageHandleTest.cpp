#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "parse/Parse.h"
#include "platform/controls/ScriptedOperator.h"
#include "tests/package/PackageTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/ScriptedOperatorScope.h"

namespace {

using testsupport::TestPackage;
using platform::ScriptedOperator;
using testsupport::hostExists;

constexpr int kFolderEdit = 14148;  // the folder dialog's edit box

// A list in its text form: every pair, in the list's order.
std::string textOf(const CParse& list) {
  CString text;
  list.Encode(text);
  return std::string(text.View());
}

class PackageHandleTest : public testsupport::PackageTest {
 protected:
  // A package whose check run fails.
  void writeFailingPackage(const std::string& folder, const std::string& version) const {
    writeFile(folder + "/version.txt", version);
    // The script leaves the word failure in installerror.txt, and the manager then reports
    // kSetupFailed.
    writeSetup(folder + "/setup.exe", folder, "printf 'failure' > installerror.txt");
  }

  TestPackage manager;
};

TEST_F(PackageHandleTest, AStartedManagerIsEmpty) {
  EXPECT_EQ(manager.IsRightPackage(), 0);
  EXPECT_EQ(manager.GetVersion(), "");
  EXPECT_EQ(manager.GetSelectedDirPath(), "");
  EXPECT_EQ(manager.setupFolder(), "");
  EXPECT_EQ(manager.GetPackageProfile()->version, "");
}

TEST_F(PackageHandleTest, SetPackageWithTheCheckLoadsChecksAndMarksIt) {
  writePackage("pkg", "3.1.0.0012");
  EXPECT_EQ(manager.SetPackage("C:\\pkg", 1), brisvane::kOk);
  EXPECT_EQ(manager.IsRightPackage(), 1);
  EXPECT_EQ(manager.GetVersion(), "3.1.0.0012");
  // The profile holds the version without its dots, so 3.1.0.0012 becomes 3100012, while
  // GetVersion returns the text as written in the file.
  EXPECT_EQ(manager.GetPackageProfile()->version, "3100012");
  EXPECT_EQ(manager.GetSelectedDirPath(), "C:\\pkg");
  EXPECT_EQ(manager.setupFolder(), "C:\\pkg");
  const auto run = runOf("pkg");
  ASSERT_TRUE(run);
  // The leading /p marks a check; the installation run passes the same switches without it.
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"/p", "/a", "/l", "/s"}));
}

TEST_F(PackageHandleTest, SetPackageWithoutTheCheckNeverRunsTheSetup) {
  writePackage("pkg", "3.1.0.0012");
  EXPECT_EQ(manager.SetPackage("C:\\pkg", 0), brisvane::kOk);
  EXPECT_EQ(manager.GetVersion(), "3.1.0.0012");
  // Success here means just that the version was read. The flag stays down until a check has
  // passed.
  EXPECT_EQ(manager.IsRightPackage(), 0);
  EXPECT_FALSE(runOf("pkg"));
}

TEST_F(PackageHandleTest, AFailedVersionKeepsTheFolderAndRunsNoSetup) {
  writeSucceedingSetup("pkg/setup.exe", "pkg");
  // The setup is present and would succeed, so the missing version file alone ends the call,
  // before the setup is started.
  EXPECT_EQ(manager.SetPackage("C:\\pkg", 1), brisvane::kNoVersionFile);
  EXPECT_EQ(manager.GetSelectedDirPath(), "C:\\pkg");
  EXPECT_FALSE(runOf("pkg"));
}

TEST_F(PackageHandleTest, AFailedCheckKeepsTheVersion) {
  writeFailingPackage("pkg", "1.2.3.4");
  EXPECT_EQ(manager.SetPackage("C:\\pkg", 1), brisvane::kSetupFailed);
  // The version was stored before the check ran and is not rolled back, so a caller can still show
  // which package failed.
  EXPECT_EQ(manager.GetVersion(), "1.2.3.4");
  EXPECT_EQ(manager.IsRightPackage(), 0);
}

TEST_F(PackageHandleTest, ASetupMissingGives145) {
  writeFile("pkg/version.txt", "1.2.3.4");
  EXPECT_EQ(manager.SetPackage("C:\\pkg", 1), brisvane::kNoSetupProgram);
  EXPECT_EQ(manager.GetVersion(), "1.2.3.4");
}

// An earlier package's success must not vouch for the next one, whichever way it fails.
TEST_F(PackageHandleTest, TheFlagBelongsToTheLastPackageOnly) {
  writePackage("good", "2.0.0.0002");
  writeFailingPackage("bad", "2.0.0.0003");
  // Has a setup but no version.txt, so SetPackage fails before it reaches the check; the flag must
  // already be down by then.
  writeFile("noversion/setup.exe", "");

  ASSERT_EQ(manager.SetPackage("C:\\good", 1), brisvane::kOk);
  ASSERT_EQ(manager.IsRightPackage(), 1);
  EXPECT_EQ(manager.SetPackage("C:\\bad", 1), brisvane::kSetupFailed);
  EXPECT_EQ(manager.IsRightPackage(), 0) << "a failed check";

  // The good package is loaded again before each case, since the case before it has cleared the
  // flag.
  ASSERT_EQ(manager.SetPackage("C:\\good", 1), brisvane::kOk);
  EXPECT_EQ(manager.SetPackage("C:\\noversion", 1), brisvane::kNoVersionFile);
  EXPECT_EQ(manager.IsRightPackage(), 0) << "a package without a version";

  ASSERT_EQ(manager.SetPackage("C:\\good", 1), brisvane::kOk);
  // This call returns kOk, so the return code alone would not reveal a flag left over from the
  // good package.
  EXPECT_EQ(manager.SetPackage("C:\\bad", 0), brisvane::kOk);
  EXPECT_EQ(manager.IsRightPackage(), 0) << "a package never checked";
}

TEST_F(PackageHandleTest, ResetKeepsTheFlagAndTheProfile) {
  writePackage("pkg", "3.1.0.0012");
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 1), brisvane::kOk);
  // Clears the two folders and the version text. Code that calls this by itself must not read the
  // flag as a sign that a package is still selected.
  manager.ResetEnv();
  EXPECT_EQ(manager.GetVersion(), "");
  EXPECT_EQ(manager.setupFolder(), "");
  EXPECT_EQ(manager.GetSelectedDirPath(), "");
  EXPECT_EQ(manager.IsRightPackage(), 1);
  EXPECT_EQ(manager.GetPackageProfile()->mainNumber, 3100);
}

TEST_F(PackageHandleTest, AfterClosePackageTheFolderIsGoneAndTheVersionStays) {
  writePackage("pkg", "3.1.0.0012");
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 1), brisvane::kOk);
  // Closing forgets the selected folder but, unlike ResetEnv, leaves the version text in place.
  EXPECT_EQ(manager.ClosePackage(), brisvane::kOk);
  EXPECT_EQ(manager.GetSelectedDirPath(), "");
  EXPECT_EQ(manager.GetVersion(), "3.1.0.0012");
  EXPECT_EQ(manager.IsRightPackage(), 1);
  EXPECT_EQ(manager.ClosePackage(), brisvane::kOk) << "closing twice";
}

TEST_F(PackageHandleTest, RunUpdateRunsTheInstallation) {
  writePackage("pkg", "3.1.0.0012");
  // Loaded without the check, so the run recorded below can only be the installation.
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 0), brisvane::kOk);
  EXPECT_EQ(manager.RunUpdate(), brisvane::kOk);
  const auto run = runOf("pkg");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"/a", "/l", "/s"}));
}

TEST_F(PackageHandleTest, TheProfileHandedOutIsTheManagersOwn) {
  // Fetched before a package is loaded: the manager fills this same object in place, so a pointer
  // kept by a caller stays valid and shows the new values.
  CPackageProfile* profile = manager.GetPackageProfile();
  writePackage("pkg", "2004.05.20B");
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 0), brisvane::kOk);
  EXPECT_EQ(manager.GetPackageProfile(), profile);
  // The dots go but the trailing letter stays: 2004.05.20B becomes 20040520B, and this version is
  // flagged as the long form.
  EXPECT_EQ(profile->version, "20040520B");
  EXPECT_EQ(profile->isLongForm, 1);
}

TEST_F(PackageHandleTest, ACopyStandsAlone) {
  writePackage("pkg", "3.1.0.0012");
  writePackage("other", "1.2.3.4");
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 1), brisvane::kOk);
  TestPackage copy;
  // Assigning through the base reference uses CPackageManager's own assignment, not the one of the
  // test class; the next line does the same for its copy constructor.
  static_cast<CPackageManager&>(copy) = manager;
  const CPackageManager constructed(manager);
  EXPECT_EQ(copy.GetSelectedDirPath(), "C:\\pkg");
  EXPECT_EQ(copy.setupFolder(), "C:\\pkg");
  EXPECT_EQ(copy.IsRightPackage(), 1);
  EXPECT_EQ(constructed.GetVersion(), "3.1.0.0012");

  // Loads another package into the copy. If the two shared a profile, the original's version would
  // change along with it.
  ASSERT_EQ(copy.SetPackage("C:\\other", 0), brisvane::kOk);
  EXPECT_NE(copy.GetPackageProfile(), manager.GetPackageProfile());
  EXPECT_EQ(manager.GetSelectedDirPath(), "C:\\pkg");
  EXPECT_EQ(manager.GetVersion(), "3.1.0.0012");
  EXPECT_EQ(manager.GetPackageProfile()->version, "3100012");
  EXPECT_EQ(manager.IsRightPackage(), 1);
}

TEST_F(PackageHandleTest, FilesOnlyInSubFoldersAreNumberedFromZero) {
  writeFile("pkg/a/one.dat", "1");
  writeFile("pkg/a/b/two.dat", "2");
  writeFile("pkg/c/three.dat", "3");
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 0), brisvane::kNoVersionFile);  // the folder stays selected
  CParse paths;
  CParse names;
  ASSERT_EQ(manager.GetPackFileList(&paths, 1), brisvane::kOk);
  ASSERT_EQ(manager.GetPackFileList(&names, 0), brisvane::kOk);
  // Sub-folders come before a folder's own files, so a\b\two.dat precedes a\one.dat, and one count
  // runs on through all folders. With 1 the entries are full paths, with 0 bare names.
  EXPECT_EQ(textOf(paths), R"(0 "C:\pkg\a\b\two.dat" 1 "C:\pkg\a\one.dat" 2 "C:\pkg\c\three.dat")");
  EXPECT_EQ(textOf(names), R"(0 "two.dat" 1 "one.dat" 2 "three.dat")");
}

TEST_F(PackageHandleTest, TheListKeepsOtherKeysAndTakesItsOwn) {
  writePackage("pkg", "1.2.3.4");
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 0), brisvane::kOk);
  CParse list;
  // Key 0 clashes with the first file's number and is overwritten where it stands. NAME is no file
  // number and keeps its place, and key 1 is new, so it lands at the end.
  list.SetProperty("0", "stale");
  list.SetProperty("NAME", "kept");
  ASSERT_EQ(manager.GetPackFileList(&list, 0), brisvane::kOk);
  EXPECT_EQ(textOf(list), R"(0 "setup.exe" NAME "kept" 1 "version.txt")");
}

TEST_F(PackageHandleTest, AFolderWithoutFilesGives148) {
  ASSERT_EQ(mkdir(host("pkg").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(host("pkg/empty").c_str(), 0755), 0);
  // The result is ignored: with no version file the call cannot succeed, but it still selects the
  // folder, which is all the listing needs.
  manager.SetPackage("C:\\pkg", 0);
  CParse list;
  EXPECT_EQ(manager.GetPackFileList(&list, 1), brisvane::kNoPackageFiles);
  // An empty package adds nothing to the caller's list, not even a placeholder entry.
  EXPECT_EQ(list.GetPropertyCnt(), 0);
}

TEST_F(PackageHandleTest, DeletePackageFilesRemovesTheFolderItself) {
  writePackage("pkg", "1.2.3.4");
  writeFile("pkg/data/maps.dat", "map");
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 0), brisvane::kOk);
  EXPECT_EQ(manager.DeletePackageFiles(), 1);
  EXPECT_FALSE(hostExists(host("pkg")));
  CParse list;
  // After the deletion a listing gives the same code as a folder that exists but holds no files.
  EXPECT_EQ(manager.GetPackFileList(&list, 1), brisvane::kNoPackageFiles);
  EXPECT_EQ(manager.DeletePackageFiles(), 0) << "nothing left to delete";
}

TEST_F(PackageHandleTest, DeletePackageFilesReportsAFailureAsZero) {
  writePackage("pkg", "1.2.3.4");
  writeFile("pkg/locked/inner.dat", "x");
  // Must follow writeFile, which could not put the file into a folder that is already read-only.
  ASSERT_EQ(chmod(host("pkg/locked").c_str(), 0555), 0);  // read-only sub-folder
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 0), brisvane::kOk);
  // One undeletable file is enough for a 0, which says that something remained, not that the
  // package is still whole.
  EXPECT_EQ(manager.DeletePackageFiles(), 0);
  EXPECT_TRUE(hostExists(host("pkg/locked/inner.dat")));
}

class OpenPackageTest : public PackageHandleTest {
 protected:
  // Stands in for the user at the dialog. A fresh one is made for each test, so queued actions do
  // not carry over.
  testsupport::ScriptedOperatorScope person;
};

TEST_F(OpenPackageTest, TheChosenFolderIsLoadedAndChecked) {
  writePackage("pkg", "3.1.0.0012");
  // The actions are queued before OpenPackage is called, because that call does not return until
  // the dialog has been answered.
  person->act(ScriptedOperator::type(kFolderEdit, "C:\\pkg"));
  person->act(ScriptedOperator::press(IDOK));
  EXPECT_EQ(manager.OpenPackage(), brisvane::kOk);
  EXPECT_EQ(manager.GetSelectedDirPath(), "C:\\pkg");
  EXPECT_EQ(manager.GetVersion(), "3.1.0.0012");
  EXPECT_EQ(manager.IsRightPackage(), 1);
  EXPECT_TRUE(runOf("pkg"));
  // The message is built only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(person->failures().empty()) << person->failures().front();
}

TEST_F(OpenPackageTest, AChosenPackageThatFailsItsCheckGivesTheSetupsCode) {
  writeFailingPackage("bad", "1.2.3.4");
  person->act(ScriptedOperator::type(kFolderEdit, "C:\\bad"));
  person->act(ScriptedOperator::press(IDOK));
  EXPECT_EQ(manager.OpenPackage(), brisvane::kSetupFailed);
  // A failed check after a choice behaves as it does in SetPackage: the code is passed through and
  // the version stays readable.
  EXPECT_EQ(manager.GetVersion(), "1.2.3.4");
  EXPECT_EQ(manager.IsRightPackage(), 0);
  EXPECT_TRUE(person->failures().empty()) << person->failures().front();
}

TEST_F(OpenPackageTest, ACancelledChoiceGives140AfterTheReset) {
  writePackage("pkg", "3.1.0.0012");
  // Loads a checked package first, so that there is a folder, a version and a raised flag for the
  // cancelled choice to clear.
  ASSERT_EQ(manager.SetPackage("C:\\pkg", 1), brisvane::kOk);
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(manager.OpenPackage(), brisvane::kPackageNotChosen);
  EXPECT_EQ(manager.GetSelectedDirPath(), "");
  EXPECT_EQ(manager.GetVersion(), "");
  // The profile still describes the earlier package after a cancel, so it must not be taken as
  // proof of a current choice. The flag, which ResetEnv alone would keep, is lowered here.
  EXPECT_EQ(manager.GetPackageProfile()->version, "3100012");
  EXPECT_EQ(manager.IsRightPackage(), 0) << "no package is chosen, so none is checked";
  EXPECT_TRUE(person->failures().empty()) << person->failures().front();
}

}  // namespace
