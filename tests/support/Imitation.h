#pragma once

// Some answers of the POSIX backend stand in for the system's and are set by a test
// (the version reported, the Windows folder's spelling): on Windows they are the
// system's own, which no test sets. A test of such a setting says so with this, and
// is skipped there, reported as skipped.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "platform/WinTypes.h"
#endif

#if defined(_WIN32)
#define SKIP_WHERE_THE_SYSTEM_ANSWERS(why) GTEST_SKIP() << "the system's own answer: " << why
#else
#define SKIP_WHERE_THE_SYSTEM_ANSWERS(why) static_cast<void>(0)
#endif

namespace testsupport {

// Whether the system is Wine, whose answers differ from Windows' in a few places
// that a test names where it asks.
inline bool underWine() {
#if defined(_WIN32)
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace testsupport
