#pragma once

// Windows paths onto the machine root.
//
// "X:\a\b" is <root>/drives/x/a/b; a path rooted without a drive is on drive C; a
// relative path is relative to the process's current directory (a host folder);
// "/" and "\" both separate and repeated separators count as one; a path that
// begins with "/" is a host path, not moved under the root. Below a drive, "." and
// ".." are resolved by name and ".." stops at the drive's root. Each component of
// a drive path is matched exactly, else without regard to case (the first match in
// case-insensitive name order); a name that matches nothing keeps its case. Drive
// C's folder is created on first use; another drive exists when its folder does.
//
// Separators are found character by character in the active code page, so the
// trail byte of a double-byte character is never taken for a backslash.
// Folders below a drive are matched through FolderCache, which sees every change
// made before the call, by any process of this host.
// Every call may be made from any thread; relative paths read the process's
// current directory at the time of the call.

#include <string>
#include <string_view>
#include <utility>

#include "platform/Api.h"

namespace platform {

// The host path for a Windows (or host) path; "" for "".
[[nodiscard]] BRISVANE_API std::string toHostPath(std::string_view winPath);
// toHostPath of a folder, without trailing slashes (so that O_NOFOLLOW and lstat
// judge the folder itself); a null path maps as "".
[[nodiscard]] std::string toHostFolderPath(const char* winPath);

// toHostPath for two paths, both matched against the folders as they were at one
// moment (the source and destination of one copy, say).
[[nodiscard]] std::pair<std::string, std::string> toHostPaths(std::string_view first, std::string_view second);

// The Windows path ("C:\a\b") for a host path inside a drive folder of the machine
// root; any other host path comes back absolute and normalised, in host form.
[[nodiscard]] BRISVANE_API std::string toWindowsPath(std::string_view hostPath);

// The full Windows form of a path as the platform reports it (GetFilePath), built
// from the text alone: absolute, "\" separators, no "." or ".." or repeated
// separators, letter case as given. Host paths keep their host form.
[[nodiscard]] std::string toFullWindowsPath(std::string_view path);

// True for the folder of a drive (<root>/drives/x) and for "/".
[[nodiscard]] bool isDriveRoot(std::string_view hostPath);

// Splits at the last separator: "C:\a\*.*" gives {"C:\a", "*.*"}, "C:*.*" gives
// {"C:", "*.*"}, "\x" gives {"\", "x"} and "x" gives {"", "x"}.
[[nodiscard]] std::pair<std::string_view, std::string_view> splitLastComponent(std::string_view path);

// The process's current directory as a host path ("" when it cannot be read).
[[nodiscard]] std::string hostCurrentDirectory();

}  // namespace platform
