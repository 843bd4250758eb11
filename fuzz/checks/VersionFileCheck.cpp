#include "fuzz/checks/FuzzChecks.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "package/PackageProfile.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/FileApi.h"

namespace fuzzchecks {

namespace {

constexpr const char* kPackage = "C:\\fuzz-package";
constexpr const char* kVersionFile = "C:\\fuzz-package\\version.txt";

// The version text the file's bytes give: the first 12, up to a NUL, without the
// blanks and line ends that trail them, spaces removed.
std::string expectedText(std::string_view bytes) {
  std::string text(bytes.substr(0, 12));
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  std::erase(text, ' ');
  return text;
}

// Written from the host side: the platform's own write would first ask every other
// process of the machine whether it holds the file, which the check does not test.
bool writeVersionFile(std::string_view bytes) {
  CreateDirectoryA(kPackage, nullptr);
  // A new file each time: truncating one makes some file systems flush it on close.
  const std::string path = platform::toHostPath(kVersionFile);
  std::remove(path.c_str());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

}  // namespace

std::string checkVersionFile(std::string_view bytes) {
  if (!writeVersionFile(bytes)) return {};
  CPackageManager package;
  const long code = package.SetPackage(kPackage, 0);
  if (bytes.empty()) return code == brisvane::kNothingRead ? std::string() : "an empty file gave " + std::to_string(code);
  if (code != brisvane::kOk) return "a readable version file gave " + std::to_string(code);
  const std::string read(package.GetVersion().GetString(), static_cast<std::size_t>(package.GetVersion().GetLength()));
  if (read != expectedText(bytes)) return "the version text read is [" + read + "], the file says [" + expectedText(bytes) + "]";
  CPackageProfile parsed;
  CPackageManager::ParseVersion(&parsed, package.GetVersion());
  const CPackageProfile* kept = package.GetPackageProfile();
  if (kept == nullptr || kept->version != parsed.version || kept->mainNumber != parsed.mainNumber ||
      kept->lastDigit != parsed.lastDigit || kept->isLongForm != parsed.isLongForm ||
      kept->isShortForm != parsed.isShortForm) {
    return "the package's profile is not the parse of its version text";
  }
  return checkVersionText(read);
}

}  // namespace fuzzchecks
