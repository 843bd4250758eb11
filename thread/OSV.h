#pragma once

// COSV: the running system's version as a small code, and the Windows directory.
// Static members only; call VersionCheck from one thread (the code is a plain value).

#include "platform/WinTypes.h"
#include "platform/text/String.h"

class BRISVANE_API COSV {
 public:
  // Classifies the system (GetVersionExA) and stores the code in m_lOSVersion:
  // 1 for platform 1 version 4.10, 2 for platform 2 version 5.0, 3 for platform 2
  // version 5.1, 0 when the version cannot be read or for any other system, except
  // that another minor version under platform 2 major 5 leaves the code as it was.
  static void VersionCheck();
  // The stored code; 0 until VersionCheck has run.
  [[nodiscard]] static long GetVersion();
  // The Windows directory.
  [[nodiscard]] static CString GetWindowsDirectoryA();

 protected:
  static long m_lOSVersion;
};
