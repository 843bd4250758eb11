#pragma once

// Fixtures of the whole-update tests. ConsoleTest: the test process is the console's
// machine, a fresh machine root per test with its current directory on it (the
// package's check run writes its result there) and a scripted operator answering
// the version questions. SharedSiteTest adds a site machine with the example
// product and a `brisvane site` process shared by the cases of a suite: each case
// finds the product installed afresh, and ends its console and waits until the site
// has seen it go, so the next case is not turned away as a second console.

#include <gtest/gtest.h>

#include <memory>

#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/TestConsole.h"
#include "tests/support/ScriptedOperatorScope.h"
#include "tests/support/TempRoot.h"

namespace testsupport {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;

  [[nodiscard]] platform::ScriptedOperator& person() const { return *operator_; }
  [[nodiscard]] TestConsole& console();
  // Ends the console's session (closing its connection) and forgets it.
  void dropConsole() { console_.reset(); }
  [[nodiscard]] bool hasConsole() const { return console_ != nullptr; }

 private:
  TempRoot root_;
  ScriptedOperatorScope operator_;
  std::unique_ptr<TestConsole> console_;
};

class SharedSiteTest : public ConsoleTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] static SiteMachine& machine() { return *machine_; }
  [[nodiscard]] static SiteProcess& site() { return *site_; }
  // Ends the console and waits for the site's "connection closed".
  void endConsole();

 private:
  static inline std::unique_ptr<SiteMachine> machine_;
  static inline std::unique_ptr<SiteProcess> site_;
};

// The example product's files as its installer puts them, and the package's files as
// its setup installs them.
[[nodiscard]] FileTree productV1Files();
[[nodiscard]] FileTree productV2Files();

}  // namespace testsupport
