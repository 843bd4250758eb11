#pragma once

// The platform's error numbers for files and folders, and how host errors map onto them.

#include <string>

#include "platform/WinTypes.h"

// Windows names them in its own headers.
#if !defined(_WIN32)
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_CURRENT_DIRECTORY = 16;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_SEEK = 25;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_DIRECTORY = 267;
#endif

namespace platform {

// The platform's number for a host errno value.
[[nodiscard]] DWORD winErrorFromErrno(int error) noexcept;

// ENOENT is "file not found" when the folder exists and "path not found" when it
// does not; hostPath is the path that was looked up.
[[nodiscard]] DWORD winErrorFromErrno(int error, const std::string& hostPath) noexcept;

// Sets the thread's last error from errno (or the number given) and returns FALSE,
// the platform's way of failing a call.
BOOL failFromErrno(const std::string& hostPath);
BOOL failWith(DWORD error);

}  // namespace platform
