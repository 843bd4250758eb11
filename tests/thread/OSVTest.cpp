#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/Imitation.h"
#include "tests/support/RowName.h"
#include "tests/support/ScopedSetting.h"
#include "thread/OSV.h"

namespace {

using testsupport::PrintTo;

// Read when the program loads, before any test can have run a check.
const long versionAtLoad = COSV::GetVersion();

class OSVProbe : public COSV {
 public:
  static void store(long code) { m_lOSVersion = code; }
};

using testsupport::ScopedSetting;

TEST(COSV, GetVersionIsZeroBeforeVersionCheckAndDoesNotRunIt) {
  EXPECT_EQ(versionAtLoad, 0);
  SKIP_WHERE_THE_SYSTEM_ANSWERS("the version is the system's");
  const ScopedSetting setting("BRISVANE_WINVER", "2 5.1");
  OSVProbe::store(0);
  EXPECT_EQ(COSV::GetVersion(), 0);
  COSV::VersionCheck();
  EXPECT_EQ(COSV::GetVersion(), 3);
}

struct CodeRow {
  const char* name;
  const char* setting;  // null: unset (the default system)
  long before;          // the code stored before the check
  long expected;
};

class VersionCodes : public ::testing::TestWithParam<CodeRow> {};

TEST_P(VersionCodes, VersionCheckStoresTheCodeOfTheSystem) {
  SKIP_WHERE_THE_SYSTEM_ANSWERS("the version is the system's");
  const CodeRow& row = GetParam();
  const ScopedSetting setting("BRISVANE_WINVER", row.setting);
  OSVProbe::store(row.before);
  COSV::VersionCheck();
  EXPECT_EQ(COSV::GetVersion(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, VersionCodes,
    ::testing::Values(CodeRow{"Windows98", "1 4.10", 0, 1}, CodeRow{"Windows2000", "2 5.0", 0, 2},
                      CodeRow{"WindowsXP", "2 5.1", 0, 3}, CodeRow{"WindowsXPBuild", "2 5.1.2600", 0, 3},
                      CodeRow{"DefaultIsXP", nullptr, 0, 3}, CodeRow{"Server2003", "2 5.2", 0, 0},
                      CodeRow{"Vista", "2 6.0", 0, 0}, CodeRow{"Windows95", "1 4.0", 0, 0},
                      CodeRow{"WindowsMe", "1 4.90", 0, 0}, CodeRow{"NT4", "2 4.0", 0, 0},
                      CodeRow{"Win32s", "0 3.10", 0, 0}, CodeRow{"VersionUnreadable", "not a version", 0, 0},
                      // Every other case stores its code over what was there...
                      CodeRow{"LaterSystemClearsAnOldCode", "2 6.0", 3, 0},
                      CodeRow{"UnreadableClearsAnOldCode", "", 3, 0},
                      CodeRow{"Windows98OverAnOldCode", "1 4.10", 3, 1},
                      // ...but another 5.x minor version leaves the stored code alone.
                      CodeRow{"OtherFiveMinorKeepsTheOldCode", "2 5.2", 3, 3}),
    testsupport::RowName());

TEST(COSV, GetWindowsDirectoryGivesTheSystemFolder) {
  // The spelling is the system's: "C:\WINDOWS", or "C:\windows" under Wine.
  EXPECT_STRCASEEQ(static_cast<const char*>(COSV::GetWindowsDirectoryA()), "C:\\WINDOWS");
}

}  // namespace
