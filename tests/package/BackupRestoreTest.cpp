/*
 * Runs the package manager's backup, restore and crash recovery on real folders below a temporary
 * root that stands for the machine's drives. Files laid out by a test hold their own relative path
 * as content, so after a copy the content tells where a file came from. Registry values supply the
 * installed version and the product folder, and a fixed clock makes the history record predictable
 * to the byte. Failures are provoked through permissions, overlapping paths and unusable registry
 * values, and the tests then check what was left untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>

#include "common/ResultCodes.h"
#include "package/BackupFolders.h"
#include "package/PackageManager.h"
#include "parse/Parse.h"
#include "platform/fs/Time.h"
#include "platform/registry/Registry.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace std::string_literals;
using testsupport::hostExists;
using testsupport::readHostFile;
using testsupport::writeHostFile;

// Its InstalledPath value names the product folder that a restore writes to.
constexpr const char* kInstalledKey = "software\\Microsoft\\Windows\\currentVersion\\Uninstall\\TALVENHOST";
// Its "version" value is what a backup writes into its history record.
constexpr const char* kVersionKey = "software\\vrenko";

// Gives each test an empty drive C and a stopped clock. Restores take no path, so the tests always
// keep the backup in SITE_BACKUP on that drive, where RestoreToBackup looks for it.
class BackupRestoreTest : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    // mkdir makes one level at a time, so the parent of the drive folders has to come first.
    mkdir((root().path() + "/drives").c_str(), 0755);
    mkdir(root().drive('c').c_str(), 0755);
    // The 30 seconds do not show in the record, which stops at the minute: "2004/05/21-14:07".
    platform::setClockOverride(CTime(2004, 5, 21, 14, 7, 30).GetTime());
  }
  // The override outlives the fixture object, so it has to be taken back or later tests would run
  // with the stopped clock.
  void TearDown() override { platform::setClockOverride(std::nullopt); }

  [[nodiscard]] std::string host(const std::string& below) const { return root().drive('c') + "/" + below; }
  [[nodiscard]] bool exists(const std::string& below) const { return hostExists(host(below)); }
  // The marker keeps a missing file apart from an empty one and makes a failed comparison
  // readable.
  [[nodiscard]] std::string contentOf(const std::string& below) const { return readHostFile(host(below)).value_or("<missing>"); }

  // Files with their folders ("app/s/b"), each holding its own name; "x/" is a folder.
  void lay(std::initializer_list<std::string> entries) const {
    for (const std::string& entry : entries) {
      // Makes a folder for each slash found: "app/s/b" has them at 3 and 5, giving "app" and then
      // "app/s". Entries may share folders, since mkdir on an existing one changes nothing and its
      // result is ignored.
      for (std::size_t at = 0; (at = entry.find('/', at)) != std::string::npos; ++at) {
        mkdir(host(entry.substr(0, at)).c_str(), 0755);
      }
      // For "app/s/t/" the loop has already made the last folder, so there is no file left to
      // write.
      if (entry.back() != '/') writeHostFile(host(entry), entry);
    }
  }

  static void setText(const char* key, const char* name, const std::string& text) {
    HKEY handle = nullptr;
    // Creates the key or opens it if it exists, so a test can call this repeatedly to replace one
    // value while the key's other values stay.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    // A REG_SZ value is stored with its terminator, hence the size plus one.
    EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }
  static void installAt(const std::string& folder) { setText(kInstalledKey, "InstalledPath", folder); }
};

// BACK_VER, the escaped version, BACK_DATE, the time; then one NUL and no line end.
std::string historyOf(const std::string& escapedVersion) {
  // The NUL is appended as a character so that it counts in the string's length and takes part in
  // the comparison.
  return "BACK_VER \"" + escapedVersion + "\" BACK_DATE \"2004/05/21-14:07\""s + '\0';
}

TEST_F(BackupRestoreTest, HistoryWithoutAReadableVersionSaysUnknownVersion) {
  lay({"app/a"});
  EXPECT_EQ(CPackageManager::BackupToOrg("C:\\app", "c:\\SITE_BACKUP", 0), brisvane::kOk);
  const std::string history = contentOf("SITE_BACKUP/history.dat");
  EXPECT_EQ(history, historyOf("Unknown`sversion."));
  // 10 for BACK_VER with its space and opening quote, 17 for the escaped version, 13 up to the
  // date's opening quote, 16 for the date, 1 closing quote and 1 NUL make 58.
  EXPECT_EQ(history.size(), 58u);

  CParse record;
  // c_str() ends at the NUL, so the parser sees only the text. Reading the property back turns
  // "`s" into a space again.
  ASSERT_EQ(record.Decode(CString(history.c_str())), 1);
  CString version;
  ASSERT_EQ(record.GetProperty("BACK_VER", version), 1);
  EXPECT_EQ(version, "Unknown version.");
}

TEST_F(BackupRestoreTest, HistoryCarriesTheInstalledVersion) {
  struct Row {
    const char* name;
    std::string version;
    std::string expected;
  };
  // The limit lies between 254 and 255 characters. A version over it is replaced as a whole by the
  // unknown text, never cut short.
  const Row rows[] = {
      {"Escaped", "3.1 0012", "3.1`s0012"},
      {"LongestThatFits", std::string(254, '7'), std::string(254, '7')},
      {"TooLongForTheBuffer", std::string(255, '7'), "Unknown`sversion."},
  };
  lay({"app/a"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setText(kVersionKey, "version", row.version);
    // Each round backs up over the previous round's result, so a record left from the row before
    // would fail the comparison.
    EXPECT_EQ(CPackageManager::BackupToOrg("C:\\app", "c:\\SITE_BACKUP", 0), brisvane::kOk);
    EXPECT_EQ(contentOf("SITE_BACKUP/history.dat"), historyOf(row.expected));
  }
}

TEST_F(BackupRestoreTest, BackupReplacesTheWholeBackupFolder) {
  lay({"app/a", "app/s/b", "app/s/t/", "SITE_BACKUP/old", "SITE_BACKUP/olddir/c"});
  EXPECT_EQ(CPackageManager::BackupToOrg("C:\\app", "c:\\SITE_BACKUP", 1), brisvane::kOk);
  EXPECT_EQ(contentOf("SITE_BACKUP/a"), "app/a");
  EXPECT_EQ(contentOf("SITE_BACKUP/s/b"), "app/s/b");
  // The folder has no files in it, so it shows that empty folders are copied too.
  EXPECT_TRUE(exists("SITE_BACKUP/s/t"));
  EXPECT_FALSE(exists("SITE_BACKUP/old"));
  EXPECT_FALSE(exists("SITE_BACKUP/olddir"));
  EXPECT_TRUE(exists("SITE_BACKUP/history.dat"));
  EXPECT_EQ(contentOf("app/a"), "app/a");
}

TEST_F(BackupRestoreTest, MissingInstalledFolderStillGivesAFreshBackup) {
  lay({"SITE_BACKUP/old"});
  // A missing source is not an error: the old backup still goes, and the new one holds nothing but
  // its record.
  EXPECT_EQ(CPackageManager::BackupToOrg("C:\\nowhere", "c:\\SITE_BACKUP", 0), brisvane::kOk);
  EXPECT_FALSE(exists("SITE_BACKUP/old"));
  EXPECT_EQ(contentOf("SITE_BACKUP/history.dat"), historyOf("Unknown`sversion."));
  EXPECT_FALSE(exists("nowhere"));
}

// The new backup is made beside the old one, so what cannot be deleted of the old
// one no longer spoils the new; once the leftover blocks the next swap, that backup
// fails and the one in place stays whole.
TEST_F(BackupRestoreTest, AnOldBackupThatCannotBeDeletedNeverCostsTheLastGoodOne) {
  lay({"app/keep/x", "SITE_BACKUP/keep/"});
  // Taking away write permission makes this folder one that the backup cannot delete. The first
  // run still succeeds, because the old backup only has to be moved out of the way before the new
  // one takes its place.
  chmod(host("SITE_BACKUP/keep").c_str(), 0555);
  EXPECT_EQ(CPackageManager::BackupToOrg("C:\\app", "c:\\SITE_BACKUP", 0), brisvane::kOk);
  EXPECT_EQ(contentOf("SITE_BACKUP/keep/x"), "app/keep/x");
  EXPECT_EQ(contentOf("SITE_BACKUP/history.dat"), historyOf("Unknown`sversion."));

  lay({"app/y"});
  EXPECT_EQ(CPackageManager::BackupToOrg("C:\\app", "c:\\SITE_BACKUP", 0), brisvane::kBackupFailed);
  EXPECT_EQ(contentOf("SITE_BACKUP/keep/x"), "app/keep/x");
  // app/y was added after the first backup, so its absence shows that the failed run put nothing
  // into the backup in place. The next two checks show that it also cleaned up its own half-made
  // folders.
  EXPECT_FALSE(exists("SITE_BACKUP/y"));
  EXPECT_FALSE(exists("SITE_BACKUP.new"));
  EXPECT_FALSE(exists("SITE_BACKUP.ready"));
}

TEST_F(BackupRestoreTest, OverlappingFoldersAreRefusedUntouched) {
  lay({"SITE_BACKUP/app/a", "work/b"});
  // Replacing the backup folder would delete the very source being copied, so this has to be
  // refused before anything is touched.
  EXPECT_EQ(CPackageManager::BackupToOrg("C:\\SITE_BACKUP\\app", "c:\\SITE_BACKUP", 0), brisvane::kBackupFailed);
  // The reverse case, with the backup inside its source. The spelling differs only in case, so the
  // comparison of the two paths must ignore case.
  EXPECT_EQ(CPackageManager::BackupToOrg("C:\\work", "C:\\WORK\\backup", 0), brisvane::kBackupFailed);
  EXPECT_EQ(CPackageManager::BackupToOrg("C:\\work", "", 0), brisvane::kBackupFailed);
  EXPECT_EQ(contentOf("SITE_BACKUP/app/a"), "SITE_BACKUP/app/a");
  EXPECT_EQ(contentOf("work/b"), "work/b");
  EXPECT_FALSE(exists("SITE_BACKUP/history.dat"));
  EXPECT_FALSE(exists("work/backup"));
}

TEST_F(BackupRestoreTest, RestoreEmptiesTheProductFolderAndCopiesTheBackupBack) {
  lay({"app/a", "app/stale", "app/olddir/x", "backup-src/a", "backup-src/s/b"});
  // Backed up from a folder other than the product's, so the restored files carry "backup-src/..."
  // and cannot be mistaken for ones that were there before.
  ASSERT_EQ(CPackageManager::BackupToOrg("C:\\backup-src", "c:\\SITE_BACKUP", 0), brisvane::kOk);
  installAt("C:\\app");
  EXPECT_EQ(CPackageManager::RestoreToBackup(), brisvane::kOk);
  EXPECT_EQ(contentOf("app/a"), "backup-src/a");
  EXPECT_EQ(contentOf("app/s/b"), "backup-src/s/b");
  EXPECT_FALSE(exists("app/history.dat"));  // the backup's record stays in the backup
  EXPECT_FALSE(exists("app/stale"));
  EXPECT_FALSE(exists("app/olddir"));
  EXPECT_TRUE(exists("SITE_BACKUP/a"));
}

TEST_F(BackupRestoreTest, RestoreRecreatesAMissingProductFolder) {
  lay({"SITE_BACKUP/a"});
  installAt("C:\\app");
  // The backup laid out here has no history.dat, so a restore does not depend on the record.
  EXPECT_EQ(CPackageManager::RestoreToBackup(), brisvane::kOk);
  EXPECT_EQ(contentOf("app/a"), "SITE_BACKUP/a");
}

TEST_F(BackupRestoreTest, RestoreWhoseCopyFailsGives134) {
  lay({"app/a", "app/b", "SITE_BACKUP/a", "SITE_BACKUP/b"});
  chmod(host("app/b").c_str(), 0444);  // survives the emptying and refuses the copy
  installAt("C:\\app");
  EXPECT_EQ(CPackageManager::RestoreToBackup(), brisvane::kRestoreFailed);
  // The content is still the product's own and not "SITE_BACKUP/b": the file was neither deleted
  // nor overwritten, and the restore reports that instead of claiming success.
  EXPECT_EQ(contentOf("app/b"), "app/b");
}

TEST_F(BackupRestoreTest, RestoreTouchesNothingWithoutAUsableProductFolder) {
  struct Row {
    const char* name;
    void (*arrange)();
  };
  // The order matters, because registry changes carry over from row to row. NoKey must run before
  // any key exists, and NoValue before the first installAt, since nothing removes InstalledPath
  // again. In ValueTooLong the 7 characters of the prefix and 250 more make 257, over the 254 that
  // fit.
  const Row rows[] = {
      {"NoKey", [] {}},
      {"NoValue", [] { setText(kInstalledKey, "Other", "C:\\app"); }},
      {"ValueTooLong", [] { installAt("C:\\app\\" + std::string(250, 'x')); }},
      {"EmptyValue", [] { installAt(""); }},
      {"ProductHoldsTheBackup", [] { installAt("C:\\"); }},
      {"ProductInsideTheBackup", [] { installAt("C:\\SITE_BACKUP\\app"); }},
  };
  lay({"app/a", "SITE_BACKUP/b", "SITE_BACKUP/app/c"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    EXPECT_EQ(CPackageManager::RestoreToBackup(), brisvane::kRestoreFailed);
    EXPECT_EQ(contentOf("app/a"), "app/a");
    EXPECT_EQ(contentOf("SITE_BACKUP/b"), "SITE_BACKUP/b");
    EXPECT_EQ(contentOf("SITE_BACKUP/app/c"), "SITE_BACKUP/app/c");
    // Only the backup holds a "b", so finding it here would mean that copying had begun.
    EXPECT_FALSE(exists("app/b"));
  }
}

TEST_F(BackupRestoreTest, RestoreWithoutABackupKeepsTheProduct) {
  lay({"app/a"});
  installAt("C:\\app");
  // The backup must be found before the product folder is emptied; in the other order this call
  // would destroy the only copy.
  EXPECT_EQ(CPackageManager::RestoreToBackup(), brisvane::kRestoreFailed);
  EXPECT_EQ(contentOf("app/a"), "app/a");
}

// A product's own top-level "history.dat" (and the names that the backup uses to set
// it aside) comes back byte for byte, and the backup's record never enters it.
TEST_F(BackupRestoreTest, AProductsOwnHistoryFileSurvivesBackupAndRestore) {
  // The record needs the name history.dat at the top of the backup, so each top-level name made of
  // it and any number of "~", in any case, is stored with one more "~". Moving them all along
  // keeps history.dat, stored as "history.dat~", from colliding with the product's own
  // "History.dat~". The one below s/ keeps its name, as no record is written there.
  lay({"app/history.dat", "app/History.dat~", "app/history.dat~~/inner", "app/s/history.dat", "app/a"});
  installAt("C:\\app");
  ASSERT_EQ(CPackageManager::BackupToOrg("C:\\app", "c:\\SITE_BACKUP", 0), brisvane::kOk);
  EXPECT_EQ(contentOf("SITE_BACKUP/history.dat"), historyOf("Unknown`sversion."));
  EXPECT_EQ(contentOf("SITE_BACKUP/history.dat~"), "app/history.dat");
  EXPECT_EQ(contentOf("SITE_BACKUP/History.dat~~"), "app/History.dat~");
  EXPECT_EQ(contentOf("SITE_BACKUP/history.dat~~~/inner"), "app/history.dat~~/inner");
  EXPECT_EQ(contentOf("SITE_BACKUP/s/history.dat"), "app/s/history.dat");

  // Changed after the backup, so the check below passes only if the restore really brings the old
  // content back.
  writeHostFile(host("app/history.dat"), "changed by setup");
  ASSERT_EQ(CPackageManager::RestoreToBackup(), brisvane::kOk);
  EXPECT_EQ(contentOf("app/history.dat"), "app/history.dat");
  EXPECT_EQ(contentOf("app/History.dat~"), "app/History.dat~");
  EXPECT_EQ(contentOf("app/history.dat~~/inner"), "app/history.dat~~/inner");
  EXPECT_EQ(contentOf("app/s/history.dat"), "app/s/history.dat");
  // A name with three tildes exists only in the backup; here it would mean that the extra one was
  // not taken off again.
  EXPECT_FALSE(exists("app/history.dat~~~"));
  // The backup is unchanged by the restore and serves another one.
  EXPECT_EQ(contentOf("SITE_BACKUP/history.dat"), historyOf("Unknown`sversion."));
  ASSERT_EQ(CPackageManager::RestoreToBackup(), brisvane::kOk);
  EXPECT_EQ(contentOf("app/history.dat"), "app/history.dat");
}

// The folders a crash leaves at each moment of a backup's swap, and the backup that
// is in place once they are settled: a whole one, never none while there was one.
TEST_F(BackupRestoreTest, AnInterruptedSwapIsSettledToAWholeBackup) {
  struct Row {
    const char* name;
    std::initializer_list<std::string> left;
    std::set<std::string> backup;  // the settled backup's files with their contents; empty: none
  };
  // The rows follow the steps of a swap: the backup is built as .new, renamed to .ready when
  // complete, the old one is moved to .old, .ready takes its place and .old is deleted. So .new
  // may be incomplete and is dropped, while .ready is whole and wins even over a backup still in
  // place.
  const Row rows[] = {
      {"BuildingCutShort", {"SITE_BACKUP/old", "SITE_BACKUP.new/half"}, {"SITE_BACKUP/old"}},
      {"ReadyNotYetSwapped", {"SITE_BACKUP/old", "SITE_BACKUP.ready/new"}, {"SITE_BACKUP.ready/new"}},
      {"OldMovedAside", {"SITE_BACKUP.old/old", "SITE_BACKUP.ready/new"}, {"SITE_BACKUP.ready/new"}},
      {"SwappedOldNotDeleted", {"SITE_BACKUP/new", "SITE_BACKUP.old/old"}, {"SITE_BACKUP/new"}},
      {"FirstBackupCutShort", {"SITE_BACKUP.new/half"}, {}},
      {"FirstBackupReady", {"SITE_BACKUP.ready/new"}, {"SITE_BACKUP.ready/new"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lay(row.left);
    brisvane::recoverBackupFolders("c:\\SITE_BACKUP");
    // Collects contents rather than names: "SITE_BACKUP.ready/new" found inside SITE_BACKUP proves
    // that the ready folder was moved into place.
    std::set<std::string> settled;
    if (exists("SITE_BACKUP")) {
      for (const auto& entry : std::filesystem::directory_iterator(host("SITE_BACKUP"))) {
        settled.insert(readHostFile(entry.path().string()).value_or("<unreadable>"));
      }
    }
    EXPECT_EQ(settled, row.backup);
    EXPECT_EQ(exists("SITE_BACKUP"), !row.backup.empty());
    for (const char* sibling : {"SITE_BACKUP.new", "SITE_BACKUP.ready", "SITE_BACKUP.old"}) {
      EXPECT_FALSE(exists(sibling)) << sibling;
    }
    // The rows share one drive, so a backup left here would mix with the folders of the next row.
    if (exists("SITE_BACKUP")) testsupport::removeTree(host("SITE_BACKUP"));
  }
}

TEST_F(BackupRestoreTest, GetInstalledPackPathGivesAUsableStoredPathAndOtherwiseLeavesItsArgument) {
  // A recognisable start value, to show that the failing calls leave the caller's string alone.
  CString path("before");
  EXPECT_EQ(CPackageManager::GetInstalledPackPath(path), brisvane::kInstalledKeyMissing);
  EXPECT_EQ(path, "before");

  // Creates the key without InstalledPath, which has to give a different code from a missing key.
  setText(kInstalledKey, "Other", "x");
  EXPECT_EQ(CPackageManager::GetInstalledPackPath(path), brisvane::kInstalledPathMissing);
  EXPECT_EQ(path, "before");

  // One character over the limit is reported like a missing value, so a caller never gets a
  // shortened path that might name another folder.
  installAt(std::string(255, 'p'));
  EXPECT_EQ(CPackageManager::GetInstalledPackPath(path), brisvane::kInstalledPathMissing);
  EXPECT_EQ(path, "before");

  installAt("C:\\Program Files\\Talven");
  EXPECT_EQ(CPackageManager::GetInstalledPackPath(path), brisvane::kOk);
  EXPECT_EQ(path, "C:\\Program Files\\Talven");
}

}  // namespace
