#include "package/PackageManager.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/ResultCodes.h"
#include "platform/fs/File.h"

namespace {

constexpr const char* kVersionFileName = "version.txt";
constexpr const char* kVersionSubFolder = "data-a";
// Only the start of the file is the version; the rest may be anything.
constexpr UINT kVersionBytes = 12;
// How long every caller lets a setup run take before it counts as failed.
constexpr int kSetupTimeout = 120000;

// The version text from the bytes read: up to the first NUL, spaces removed, and
// without the line end that every editor writes. Its length picks the form of
// version comparison: a kept CR LF would turn a short form into a long one and let
// an older package in without a question.
CString versionFromBytes(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\0'));
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
  CString version(text);
  version.Remove(' ');
  return version;
}

}  // namespace

CPackageManager::CPackageManager() = default;

CPackageManager::CPackageManager(const CPackageManager& other) = default;

CPackageManager& CPackageManager::operator=(const CPackageManager& other) = default;

CPackageManager::~CPackageManager() = default;

long CPackageManager::ParseVersion(CPackageProfile* profile, CString text) {
  if (profile == nullptr) return 0;
  text.Remove(' ');
  const int length = text.GetLength();
  text.MakeUpper();
  text.Remove('.');

  const bool shortForm = length == 10;
  const bool longForm = length == 11;
  profile->mainNumber = std::atoi(text.Left(4));
  profile->isShortForm = shortForm ? 1 : 0;
  profile->isLongForm = longForm ? 1 : 0;
  profile->lastDigit = shortForm || longForm ? std::atoi(text.Right(1)) : 0;
  profile->version = text;
  return 0;
}

CString CPackageManager::GetVersion() const { return versionText; }

long CPackageManager::LoadVersion() {
  const bool atTop = packageDir.FindFile("", kVersionFileName) == brisvane::kOk;
  const bool inSubFolder = packageDir.FindFile(kVersionSubFolder, kVersionFileName) == brisvane::kOk;
  if (!atTop && !inSubFolder) return brisvane::kNoVersionFile;

  const CString folder = packageDir.GetSelectedDirPath() + "\\";
  const CString path = inSubFolder || !atTop ? folder + kVersionSubFolder + "\\" + kVersionFileName
                                             : folder + kVersionFileName;
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return brisvane::kFileNotOpened;
  std::array<char, kVersionBytes> bytes{};
  UINT got = 0;
  try {
    got = file.Read(bytes.data(), kVersionBytes);
    file.Close();
  } catch (const CFileException&) {
    return brisvane::kFileNotOpened;
  }
  if (got == 0) return brisvane::kNothingRead;

  versionText = versionFromBytes(std::string_view(bytes.data(), got));
  ParseVersion(&profile, versionText);
  return brisvane::kOk;
}

// A package's check must be its own: the flag is cleared before each new package,
// where the flag of an earlier package would otherwise vouch for this one.

long CPackageManager::SetPackage(CString path, int check) {
  ResetEnv();
  rightPackage = 0;
  packageDir.SetDir(std::move(path));
  if (const long loaded = LoadVersion(); loaded != brisvane::kOk) return loaded;
  if (check == 0) return brisvane::kOk;
  if (const long checked = SetupExec(1, kSetupTimeout); checked != brisvane::kOk) return checked;
  rightPackage = 1;
  return brisvane::kOk;
}

long CPackageManager::OpenPackage() {
  ResetEnv();
  rightPackage = 0;
  if (packageDir.SelectDir() != brisvane::kOk) return brisvane::kPackageNotChosen;
  if (const long loaded = LoadVersion(); loaded != brisvane::kOk) return loaded;
  const long checked = SetupExec(1, kSetupTimeout);
  if (checked == brisvane::kOk) rightPackage = 1;
  return checked;
}

long CPackageManager::ClosePackage() {
  if (packageDir.IsSelectedDir() != 0) packageDir.CloseDir();
  return brisvane::kOk;
}

int CPackageManager::IsRightPackage() const { return rightPackage; }

CPackageProfile* CPackageManager::GetPackageProfile() { return &profile; }

CString CPackageManager::GetSelectedDirPath() const { return packageDir.GetSelectedDirPath(); }

long CPackageManager::GetPackFileList(CParse* list, int fullPath) {
  packageDir.ResetCount();
  return packageDir.LoadFiles(list, "", fullPath);
}

int CPackageManager::DeletePackageFiles() { return packageDir.DeleteDir("", 1) == brisvane::kOk ? 1 : 0; }

long CPackageManager::RunUpdate() { return SetupExec(0, kSetupTimeout); }

long CPackageManager::RunUpdate(const SetupStarted& started) { return SetupExec(0, kSetupTimeout, started); }

CString CPackageManager::GetSetupReport() const { return setupReport; }

void CPackageManager::ResetEnv() {
  versionText.Empty();
  setupDir.Empty();
  packageDir.ClearEnv();
}
