#pragma once

// What the system says about itself: its version and its Windows directory.

#include "platform/WinTypes.h"

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
static_assert(sizeof(OSVERSIONINFOA) == 148);

// The system reported is the setting BRISVANE_WINVER, read at each call:
// "PLATFORM MAJOR.MINOR" or "PLATFORM MAJOR.MINOR.BUILD" ("2 5.1" when unset).
// FALSE with ERROR_INVALID_PARAMETER when dwOSVersionInfoSize is not the size of the
// record, and FALSE with ERROR_NOT_SUPPORTED when the setting cannot be read as a
// version (nothing is guessed).
BRISVANE_API BOOL GetVersionExA(LPOSVERSIONINFOA info);

// "C:\WINDOWS". Returns its length when it fits in `size` bytes with its NUL, else
// the size needed (NUL included) and the buffer is left alone.
BRISVANE_API UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
