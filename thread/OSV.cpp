/*
 * Turns the version reported by the system into a small code kept in one static variable, and
 * reads the Windows directory into a string.
 */
#include "thread/OSV.h"

#include "platform/sync/System.h"

long COSV::m_lOSVersion = 0;

void COSV::VersionCheck() {
  OSVERSIONINFOA info{};
  // The call fails unless the structure states its own size.
  info.dwOSVersionInfoSize = sizeof info;
  if (GetVersionExA(&info) == FALSE) {
    m_lOSVersion = 0;
    return;
  }
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && info.dwMajorVersion == 4 && info.dwMinorVersion == 10) {
    m_lOSVersion = 1;
  } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 5) {
    if (info.dwMinorVersion == 0) {
      m_lOSVersion = 2;
    } else if (info.dwMinorVersion == 1) {
      m_lOSVersion = 3;
    }
  } else {
    m_lOSVersion = 0;
  }
}

long COSV::GetVersion() { return m_lOSVersion; }

CString COSV::GetWindowsDirectoryA() {
  char buffer[256] = {};
  const UINT length = ::GetWindowsDirectoryA(buffer, sizeof buffer);
  // A result of 256 or more is not a length copied into the buffer, so it gives an empty string,
  // as a failure (0) does.
  return length < sizeof buffer ? CString(buffer, static_cast<int>(length)) : CString();
}
