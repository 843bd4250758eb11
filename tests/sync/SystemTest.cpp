/*
 * Checks what the system calls report: the version, the Windows directory and the process and
 * thread ids. The version rows go through a scoped environment-style setting, a fresh record and
 * the last error, which is cleared first so that a stale code cannot pass for a new one. Tests
 * whose answer belongs to a real system are skipped there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/sync/LastError.h"
#include "platform/sync/System.h"
#include "platform/sync/Thread.h"
#include "tests/support/Imitation.h"
#include "tests/support/RowName.h"
#include "tests/support/ScopedSetting.h"

namespace {

using testsupport::ScopedSetting;
using testsupport::PrintTo;

OSVERSIONINFOA freshInfo() {
  // The caller states the record's size before the call; GetVersionExA refuses a record whose size
  // is wrong.
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  return info;
}

// One setting and the answer it must give. The numbers count only when ok is true: the test
// returns before comparing them for a refused setting.
struct VersionRow {
  const char* name;
  const char* setting;  // null: unset
  bool ok;
  DWORD platform, major, minor, build;
};

class GetVersionExRows : public ::testing::TestWithParam<VersionRow> {};

TEST_P(GetVersionExRows, ReportsTheConfiguredSystem) {
  SKIP_WHERE_THE_SYSTEM_ANSWERS("the version is the system's");
  const VersionRow& row = GetParam();
  const ScopedSetting setting("BRISVANE_WINVER", row.setting);
  OSVERSIONINFOA info = freshInfo();
  SetLastError(0);
  ASSERT_EQ(GetVersionExA(&info) != FALSE, row.ok);
  if (!row.ok) {
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    return;
  }
  EXPECT_EQ(info.dwPlatformId, row.platform);
  EXPECT_EQ(info.dwMajorVersion, row.major);
  EXPECT_EQ(info.dwMinorVersion, row.minor);
  EXPECT_EQ(info.dwBuildNumber, row.build);
  // A successful call leaves the size field as the caller set it.
  EXPECT_EQ(info.dwOSVersionInfoSize, sizeof info);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GetVersionExRows,
    ::testing::Values(VersionRow{"Unset", nullptr, true, VER_PLATFORM_WIN32_NT, 5, 1, 0},
                      VersionRow{"Windows98", "1 4.10", true, VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0},
                      VersionRow{"Windows2000", "2 5.0", true, VER_PLATFORM_WIN32_NT, 5, 0, 0},
                      VersionRow{"WithBuild", "2 5.1.2600", true, VER_PLATFORM_WIN32_NT, 5, 1, 2600},
                      VersionRow{"Later", "2 10.0", true, VER_PLATFORM_WIN32_NT, 10, 0, 0},
                      VersionRow{"Empty", "", false, 0, 0, 0, 0},
                      VersionRow{"Words", "Windows XP", false, 0, 0, 0, 0},
                      VersionRow{"NoMinor", "2 5", false, 0, 0, 0, 0},
                      VersionRow{"Negative", "2 -5.1", false, 0, 0, 0, 0},
                      VersionRow{"Trailing", "2 5.1 SP2", false, 0, 0, 0, 0},
                      VersionRow{"TooLarge", "2 5.99999999999", false, 0, 0, 0, 0}),
    testsupport::RowName());

// The system also takes the extended record (156 bytes), which the library does not use.
TEST(GetVersionExA, RefusesARecordOfAnotherSize) {
  // The plain record takes 148 bytes: five DWORDs make 20, and the text field adds 128. So 147 and
  // 149 miss it by one on either side.
  for (const DWORD size : {0u, 147u, 149u}) {
    OSVERSIONINFOA info = freshInfo();
    info.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&info)) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
}

TEST(GetVersionExA, RefusesNoRecord) {
  SKIP_WHERE_THE_SYSTEM_ANSWERS("the system faults on a null record");
  EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST(GetWindowsDirectoryA, CopiesOnlyWhenTheBufferHoldsTheTextAndItsNul) {
  // The fill shows whether a refused call wrote anything.
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // The path has 10 characters and needs 11 bytes with its NUL. A buffer of 10 is too short, so
  // the call returns the 11 needed; with 11 it copies and returns the length, 10, without the NUL.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 10), 11u);
  EXPECT_EQ(buffer[0], 'x') << "a short buffer was written";
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 11), 10u);
  // The spelling is the system's: "C:\WINDOWS", or "C:\windows" under Wine.
  EXPECT_STRCASEEQ(buffer, "C:\\WINDOWS");
  EXPECT_EQ(GetWindowsDirectoryA(nullptr, 0), 11u);
}

#if !defined(_WIN32)
TEST(Identity, ProcessAndThreadIdsAreTheKernels) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::gettid()));
}
#endif

}  // namespace
