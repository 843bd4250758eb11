// The backup of the installed product before a site's setup run, and its restore.

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "package/BackupFolders.h"
#include "package/PackageManager.h"
#include "parse/Parse.h"
#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/FileFind.h"
#include "platform/fs/FolderSync.h"
#include "platform/fs/Io.h"
#include "platform/fs/Time.h"
#include "platform/process/CrashPoint.h"
#include "platform/registry/RegistryText.h"
#include "platform/text/Validity.h"

namespace {

using brisvane::kBackupFolder;
using brisvane::kHistoryFileName;
using brisvane::kInstalledKey;
using brisvane::kInstalledPathValue;
using brisvane::kVersionKey;
using brisvane::kVersionValue;

constexpr const char* kUnknownVersion = "Unknown version.";
constexpr const char* kTimeFormat = "%Y/%m/%d-%H:%M";
// Opened with every right, as the site always has: where the registry cannot be
// written, the installer's values count as unreadable.
constexpr platform::RegistryTextOptions kInstallerValue{.access = KEY_ALL_ACCESS};

CString installedVersion() {
  return CString(platform::readRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, kVersionValue, kInstallerValue)
                     .text.value_or(kUnknownVersion));
}

// The history record: the encoded list and its terminating NUL, no line end. A
// record that cannot be written leaves the backup's result as it is.
void writeHistory(const CString& historyFile, const CString& version, const CString& time) {
  CParse record;
  record.SetProperty("BACK_VER", version);
  record.SetProperty("BACK_DATE", time);
  CString text;
  record.Encode(text);

  if (_access(historyFile, 0) == 0) DeleteFileA(historyFile);
  CFile file;
  if (!file.Open(historyFile, CFile::modeCreate | CFile::modeWrite)) return;
  try {
    file.Write(text.GetString(), static_cast<UINT>(text.GetLength()) + 1);
    file.Close();
  } catch (const CFileException&) {
    file.Abort();
  }
}

bool isValidText(const CString& text) { return AfxIsValidString(text, text.GetLength() + 1) != FALSE; }

bool exists(const CString& path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool samePath(const CString& first, const CString& second) {
  return brisvane::pathLiesWithin(first, second) && brisvane::pathLiesWithin(second, first);
}

// Deletes a folder tree, the folder itself included; true once it is gone.
bool removeTree(const CString& folder) {
  if (!exists(folder)) return true;
  CDirManager tree;
  tree.SetDir(folder);
  tree.DeleteDir("", 1);
  return !exists(folder);
}

CString withoutTrailingSeparators(const CString& path) {
  std::string_view text = path.View();
  while (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  return CString(text);
}

CString beside(const CString& backupPath, const char* suffix) { return withoutTrailingSeparators(backupPath) + suffix; }

// --- The product's own "history.dat" ------------------------------------------------

// The top-level entries of a folder named "history.dat" followed by tildes (letter
// case aside, as the file layer matches names), by their number of tildes.
std::vector<std::pair<int, CString>> historyNamesIn(const CString& folder) {
  std::vector<std::pair<int, CString>> names;
  CFileFind find;
  for (BOOL more = find.FindFile(folder + "\\*.*"); more;) {
    more = find.FindNextFile();
    if (find.IsDots()) continue;
    CString name = find.GetFileName();
    CString lower = name;
    lower.MakeLower();
    const std::string_view base = kHistoryFileName;
    if (!lower.View().starts_with(base)) continue;
    const std::string_view tail = lower.View().substr(base.size());
    if (tail.find_first_not_of('~') != std::string_view::npos) continue;
    names.emplace_back(static_cast<int>(tail.size()), name);
  }
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return names;
}

// Every such name gets one tilde more, the longest first, so none is renamed onto
// another; the record's name is then free.
bool setProductHistoryAside(const CString& backup) {
  auto names = historyNamesIn(backup);
  std::reverse(names.begin(), names.end());
  for (const auto& [tildes, name] : names) {
    if (!MoveFileA(backup + "\\" + name, backup + "\\" + name + "~")) return false;
  }
  return true;
}

// The reverse in the product after a restore: the record goes, and every name
// loses one tilde, the shortest first.
bool bringProductHistoryBack(const CString& product) {
  const CString record = product + "\\" + kHistoryFileName;
  if (exists(record) && !DeleteFileA(record)) return false;
  for (const auto& [tildes, name] : historyNamesIn(product)) {
    if (tildes == 0) return false;  // a record that could not be deleted
    if (!MoveFileA(product + "\\" + name, product + "\\" + name.Left(name.GetLength() - 1))) return false;
  }
  return true;
}

// --- Building and swapping ----------------------------------------------------------

// Copies the product into a fresh "<backup>.new" and marks it whole as "<backup>.ready".
long buildBackup(const CString& installedPath, const CString& backupPath, const CString& version) {
  const CString building = beside(backupPath, brisvane::kBackupBuilding);
  if (!removeTree(building) || _mkdir(building) != 0) return brisvane::kBackupFailed;
  CDirManager product;
  product.SetDir(installedPath);
  if (product.CopyDir("", building) != brisvane::kOk || !setProductHistoryAside(building)) {
    removeTree(building);
    return brisvane::kBackupFailed;
  }
  // The record goes with the backup it describes, which is always the fixed folder's.
  if (samePath(backupPath, kBackupFolder)) {
    writeHistory(building + "\\" + kHistoryFileName, version, CTime::GetCurrentTime().Format(kTimeFormat));
  }
  // Whole on the disk before it is marked whole: a power cut must never leave a
  // ".ready" whose files were not written.
  if (!platform::syncTree(building)) {
    removeTree(building);
    return brisvane::kBackupFailed;
  }
  platform::crashPoint("backup-built");
  if (!MoveFileA(building, beside(backupPath, brisvane::kBackupReady)) || !platform::syncParentFolder(building)) {
    removeTree(building);
    return brisvane::kBackupFailed;
  }
  return brisvane::kOk;
}

// Puts "<backup>.ready" in the place of the backup, the old one renamed aside first
// and deleted last.
long swapInReadyBackup(const CString& backupPath) {
  const CString folder = withoutTrailingSeparators(backupPath);
  const CString ready = beside(backupPath, brisvane::kBackupReady);
  const CString retired = beside(backupPath, brisvane::kBackupRetired);
  if (!removeTree(retired)) {
    removeTree(ready);
    return brisvane::kBackupFailed;
  }
  if (exists(folder) && !MoveFileA(folder, retired)) {
    removeTree(ready);
    return brisvane::kBackupFailed;
  }
  platform::crashPoint("backup-swap");
  if (!MoveFileA(ready, folder)) {
    MoveFileA(retired, folder);
    return brisvane::kBackupFailed;
  }
  // The new backup in its place on the disk before the old one goes, and before
  // anyone is told that the backup was made.
  if (!platform::syncParentFolder(folder)) return brisvane::kBackupFailed;
  removeTree(retired);  // one that stays is removed by the next backup
  return brisvane::kOk;
}

}  // namespace

void brisvane::recoverBackupFolders(const CString& backupPath) {
  const CString folder = withoutTrailingSeparators(backupPath);
  const CString ready = beside(backupPath, kBackupReady);
  const CString retired = beside(backupPath, kBackupRetired);
  removeTree(beside(backupPath, kBackupBuilding));
  if (exists(ready)) {
    // Whole, and newer than the one in place: the swap is completed.
    swapInReadyBackup(backupPath);
  } else if (!exists(folder) && exists(retired)) {
    MoveFileA(retired, folder);
  }
  // The one in place is the last good backup once the disk has it there.
  if (exists(folder) && platform::syncParentFolder(folder)) removeTree(retired);
}

long brisvane::restoreBackupInto(const CString& product) {
  recoverBackupFolders(kBackupFolder);
  // Without a backup the emptied product folder would stay empty, reported as restored.
  if (!isFolder(kBackupFolder) || pathsOverlap(product, kBackupFolder)) return kRestoreFailed;

  CDirManager folders;
  folders.SetDir(product);
  folders.DeleteDir("", 1);
  _mkdir(product);
  platform::crashPoint("restore-emptied");
  folders.SetDir(kBackupFolder);
  if (folders.CopyDir("", product) != kOk) return kRestoreFailed;
  // Restored only once the disk has it: the journal that would redo it goes next.
  return bringProductHistoryBack(product) && platform::syncTree(product) && platform::syncParentFolder(product)
             ? kOk
             : kRestoreFailed;
}

// Each side deletes one folder before it copies the other into it, so folders that
// overlap would lose the very data being saved: such a pair is refused whole.

long CPackageManager::BackupToOrg(CString installedPath, CString backupPath, int /*flag*/) {
  if (!isValidText(installedPath) || !isValidText(backupPath)) return brisvane::kNotReadableText;
  if (brisvane::pathsOverlap(installedPath, backupPath)) return brisvane::kBackupFailed;
  for (const char* suffix : {brisvane::kBackupBuilding, brisvane::kBackupReady, brisvane::kBackupRetired}) {
    if (brisvane::pathsOverlap(installedPath, beside(backupPath, suffix))) return brisvane::kBackupFailed;
  }

  // The last good backup stays whole until the new one is: it is built beside it.
  brisvane::recoverBackupFolders(backupPath);
  const CString version = installedVersion();
  long result = buildBackup(installedPath, backupPath, version);
  if (result == brisvane::kOk) result = swapInReadyBackup(backupPath);
  if (result == brisvane::kOk && !samePath(backupPath, kBackupFolder)) {
    // The record's place is fixed whichever folder the backup went to.
    writeHistory(CString(kBackupFolder) + "\\" + kHistoryFileName, version,
                 CTime::GetCurrentTime().Format(kTimeFormat));
  }
  return result;
}

long CPackageManager::RestoreToBackup() {
  CString product;
  if (GetInstalledPackPath(product) != brisvane::kOk) return brisvane::kRestoreFailed;
  return brisvane::restoreBackupInto(product);
}

long CPackageManager::GetInstalledPackPath(CString& path) {
  auto folder = platform::readRegistryText(HKEY_LOCAL_MACHINE, kInstalledKey, kInstalledPathValue, kInstallerValue);
  if (!folder.keyOpened) return brisvane::kInstalledKeyMissing;
  if (!folder.text) return brisvane::kInstalledPathMissing;
  path = CString(*folder.text);
  return brisvane::kOk;
}
