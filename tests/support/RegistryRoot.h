#pragma once

// A registry of its own for each test. The POSIX backend keeps it in the test's
// machine root. On Windows the registry is the system's: HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER are redirected, for the process, to fresh keys under a key of
// the test's own, HKCU\Software\Brisvane test <process>-<count>, which goes with the
// test. No key is shared: tests of other processes make and remove theirs meanwhile.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <atomic>
#include <string>

#include "platform/WinTypes.h"
#else
#include "tests/support/TempRoot.h"
#endif

namespace testsupport {

#if defined(_WIN32)

class RegistryRootTest : public ::testing::Test {
 protected:
  RegistryRootTest() {
    static std::atomic<int> next{0};
    base_ = "Software\\Brisvane test " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next++);
    machine_ = create(base_ + "\\machine");
    user_ = create(base_ + "\\user");
    EXPECT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
    EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
  }
  RegistryRootTest(const RegistryRootTest&) = delete;
  RegistryRootTest& operator=(const RegistryRootTest&) = delete;
  ~RegistryRootTest() override {
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (machine_ != nullptr) RegCloseKey(machine_);
    if (user_ != nullptr) RegCloseKey(user_);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str()), ERROR_SUCCESS);
  }

 private:
  static HKEY create(const std::string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }

  std::string base_;
  HKEY machine_ = nullptr;
  HKEY user_ = nullptr;
};

#else

using RegistryRootTest = MachineRootTest;

#endif

}  // namespace testsupport
