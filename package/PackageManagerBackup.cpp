// The backup of the installed product before a site's setup run, and its restore.

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "parse/Parse.h"
#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/Io.h"
#include "platform/fs/Time.h"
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
void writeHistory(const CString& version, const CString& time) {
  CParse record;
  record.SetProperty("BACK_VER", version);
  record.SetProperty("BACK_DATE", time);
  CString text;
  record.Encode(text);

  // Always the fixed backup folder's record, whichever folder the backup went to.
  const CString historyFile = CString(kBackupFolder) + "\\" + kHistoryFileName;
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

bool isFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Each side deletes one folder before it copies the other into it, so folders that
// overlap would lose the very data being saved: such a pair is refused whole.

long CPackageManager::BackupToOrg(CString installedPath, CString backupPath, int /*flag*/) {
  if (!isValidText(installedPath) || !isValidText(backupPath)) return brisvane::kNotReadableText;
  if (brisvane::pathsOverlap(installedPath, backupPath)) return brisvane::kBackupFailed;

  // A failed emptying shows up as a failed copy: a surviving sub-folder cannot be created again.
  CDirManager folders;
  folders.SetDir(backupPath);
  folders.DeleteDir("", 1);
  _mkdir(backupPath);

  const CString version = installedVersion();
  folders.SetDir(installedPath);
  const long result = folders.CopyDir("", backupPath) == brisvane::kOk ? brisvane::kOk : brisvane::kBackupFailed;
  writeHistory(version, CTime::GetCurrentTime().Format(kTimeFormat));
  return result;
}

long CPackageManager::RestoreToBackup() {
  CString product;
  if (GetInstalledPackPath(product) != brisvane::kOk) return brisvane::kRestoreFailed;
  // Without a backup the emptied product folder would stay empty, reported as restored.
  if (!isFolder(kBackupFolder) || brisvane::pathsOverlap(product, kBackupFolder)) return brisvane::kRestoreFailed;

  CDirManager folders;
  folders.SetDir(product);
  folders.DeleteDir("", 1);
  _mkdir(product);
  folders.SetDir(kBackupFolder);
  return folders.CopyDir("", product) == brisvane::kOk ? brisvane::kOk : brisvane::kRestoreFailed;
}

long CPackageManager::GetInstalledPackPath(CString& path) {
  auto folder = platform::readRegistryText(HKEY_LOCAL_MACHINE, kInstalledKey, kInstalledPathValue, kInstallerValue);
  if (!folder.keyOpened) return brisvane::kInstalledKeyMissing;
  if (!folder.text) return brisvane::kInstalledPathMissing;
  path = CString(*folder.text);
  return brisvane::kOk;
}
