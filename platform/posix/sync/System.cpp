/*
 * Answers version and directory queries from constants and one environment variable. The version
 * text is consumed from the front, number by number, and the caller's record is filled only after
 * the whole text has parsed, so a failed call leaves it as it was.
 */
#include "platform/sync/System.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/sync/LastError.h"

namespace {

constexpr std::string_view kDefaultVersion = "2 5.1";
constexpr std::string_view kWindowsDirectory = "C:\\WINDOWS";

struct ReportedVersion {
  DWORD platform = 0;
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
};

// Takes a decimal number followed by `end` (or by the end of the text when end is
// 0) off the front of `text`.
std::optional<DWORD> takeNumber(std::string_view& text, char end) {
  DWORD value = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow is reported here as well, so a number too large for a DWORD is refused rather than
  // cut.
  if (error != std::errc{} || rest == text.data()) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(rest - text.data()));
  if (end == 0) {
    // Leftover text refuses the number, so "2 5.1x" does not pass as 5.1.
    return text.empty() ? std::optional(value) : std::nullopt;
  }
  if (text.empty() || text.front() != end) {
    return std::nullopt;
  }
  text.remove_prefix(1);
  return value;
}

std::optional<ReportedVersion> parseVersion(std::string_view text) {
  ReportedVersion version;
  const auto platform = takeNumber(text, ' ');
  if (!platform) {
    return std::nullopt;
  }
  const auto major = takeNumber(text, '.');
  if (!major) {
    return std::nullopt;
  }
  // The major number and its dot are already gone, so a dot still left means a build follows: "2
  // 5.1.70" leaves "1.70" here, while "2 5.1" leaves "1".
  const bool hasBuild = text.find('.') != std::string_view::npos;
  const auto minor = takeNumber(text, hasBuild ? '.' : 0);
  if (!minor) {
    return std::nullopt;
  }
  if (hasBuild) {
    const auto build = takeNumber(text, 0);
    if (!build) {
      return std::nullopt;
    }
    version.build = *build;
  }
  version.platform = *platform;
  version.major = *major;
  version.minor = *minor;
  return version;
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The system's answer to a record of another size.
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const char* setting = std::getenv("BRISVANE_WINVER");
  const auto version = parseVersion(setting != nullptr ? std::string_view(setting) : kDefaultVersion);
  if (!version) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  info->dwMajorVersion = version->major;
  info->dwMinorVersion = version->minor;
  info->dwBuildNumber = version->build;
  info->dwPlatformId = version->platform;
  // Reported as an empty string, with none of the caller's old bytes left behind it.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  const auto length = static_cast<UINT>(kWindowsDirectory.size());
  // The path has 10 characters, so a size of 10 lacks room for the NUL and yields 11; a size of 11
  // copies and returns 10.
  if (buffer == nullptr || size <= length) {
    return length + 1;
  }
  std::memcpy(buffer, kWindowsDirectory.data(), length);
  buffer[length] = '\0';
  return length;
}
