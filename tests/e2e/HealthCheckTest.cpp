// The package's health program, run by the site after its setup succeeded: one that
// passes keeps the new product; one that fails, or runs past --health-wait, has the
// backup restored as a failed setup does, and the console hears the failure states
// it already knows. Its words go to the site's log.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/JsonText.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

constexpr int kHealthWaitSeconds = 2;

struct HealthRow {
  const char* name;
  std::optional<std::string> program;  // health.exe's text; none: the package has no health program
  int exitStatus;                      // the console's
  const char* installedVersion;
  const char* siteLine;  // in the site's log; "" for none
};

class HealthCheck : public ::testing::TestWithParam<HealthRow> {};

TEST_P(HealthCheck, KeepsOrRestoresTheProductByItsVerdict) {
  const HealthRow& row = GetParam();
  PackageFolder package;
  if (row.program) {
    package.addFile("health.exe", *row.program);
    std::filesystem::permissions(package.path() + "/health.exe", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  auto site = machine.startSite({"--health-wait", std::to_string(kHealthWaitSeconds)});
  ASSERT_NE(site, nullptr);
  ConsoleMachine console;

  const auto started = std::chrono::steady_clock::now();
  const auto result = console.brisvane({"console", "push", "--package", package.path(), "--yes", "--timeout", "120",
                                        "--site", "127.0.0.1:" + std::to_string(site->port())});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  EXPECT_EQ(result.exitCode, row.exitStatus) << result.out << result.err << site->output();
  EXPECT_EQ(machine.installedVersion(), row.installedVersion);
  if (*row.siteLine != '\0') {
    EXPECT_TRUE(site->waitForLine(row.siteLine)) << site->output();
  } else {
    EXPECT_EQ(site->output().find("health check"), std::string::npos) << site->output();
  }
  if (row.exitStatus == 11) {
    EXPECT_NE(result.out.find("console: setup did not complete on the site; its backup was restored"), std::string::npos)
        << result.out;
    EXPECT_TRUE(std::filesystem::exists(machine.installedFolder() + "/talven.conf"));
  }
  // A program that hung is ended at its limit, and the product is back well within a minute of it.
  EXPECT_LT(seconds, kHealthWaitSeconds + 60.0) << result.out;
  const std::string pidFile = machine.siteFolder() + "/health-child.pid";
  if (row.program && row.program->find("health-child.pid") != std::string::npos) {
    ASSERT_TRUE(std::filesystem::exists(pidFile)) << "the health program ran in the site's folder";
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    ASSERT_GT(child, 0);
    const bool childEnded = hasEnded(child);
    EXPECT_TRUE(childEnded) << "the health program's own child outlived it";
    if (!childEnded) ::kill(child, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HealthCheck,
    ::testing::Values(
        HealthRow{"healthy",
                  "#!/bin/sh\nprintf 'all three services answer\\n' > healthreport.txt\nexit 0\n", 0, "2.0.0.0002",
                  "site: health check passed: all three services answer"},
        HealthRow{"unhealthy", "#!/bin/sh\nprintf 'port 8083 does not answer\\nmore\\n' > healthreport.txt\nexit 1\n",
                  11, kProductV1Version,
                  "site: health check failed: it exited with code 1: \"port 8083 does not answer\"; the backup is "
                  "restored"},
        HealthRow{"hanging",
                  "#!/bin/sh\nsleep 600 &\necho $! > health-child.pid\nprintf 'still starting\\n' > "
                  "healthreport.txt\nwait\n",
                  11, kProductV1Version,
                  "site: health check failed: it did not end within 2 s and was ended: \"still starting\"; the "
                  "backup is restored"},
        HealthRow{"without_a_health_program", std::nullopt, 0, "2.0.0.0002", ""}),
    testsupport::RowName());

// A health program that hangs, with a process it started, is ended at its limit
// with its process group, and the product is back exactly well within a minute of
// the limit: measured between the push's own events, from the setup's start (the
// limit counts from the health program's, after it) to the failure the console hears.
TEST(HealthLimit, AHangingProgramIsEndedAtItsLimitAndTheProductRestoredExactly) {
  constexpr double kLimit = 3;
  PackageFolder package;
  package.addFile("health.exe", "#!/bin/sh\nsleep 600 &\necho $$ $! > health-processes.pid\nwait\n");
  std::filesystem::permissions(package.path() + "/health.exe", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  const FileTree before = readTree(machine.installedFolder());
  auto site = machine.startSite({"--health-wait", std::to_string(static_cast<int>(kLimit))});
  ASSERT_NE(site, nullptr);
  ConsoleMachine console;

  const auto result = console.brisvane({"console", "push", "--json", "--package", package.path(), "--yes", "--site",
                                        "127.0.0.1:" + std::to_string(site->port())});

  EXPECT_EQ(result.exitCode, 11) << result.out << result.err << site->output();
  std::optional<double> setupBegan, failureHeard;
  for (const Members& line : parsedLines(result.out)) {
    if (line.at("type") != "event") continue;
    if (line.at("state") == "setup-begins") setupBegan = secondsOfJsonTime(line.at("time"));
    if (line.at("state") == "setup-failed") failureHeard = secondsOfJsonTime(line.at("time"));
  }
  ASSERT_TRUE(setupBegan && failureHeard) << result.out;
  EXPECT_GE(*failureHeard - *setupBegan, kLimit) << "the program was given its whole limit";
  EXPECT_LT(*failureHeard - *setupBegan, kLimit + 60) << "the product was back within a minute of the limit";
  EXPECT_EQ(readTree(machine.installedFolder()), before) << "the product, file by file";
  EXPECT_EQ(machine.installedVersion(), kProductV1Version);
  EXPECT_TRUE(site->waitForLine("site: health check failed: it did not end within 3 s and was ended"))
      << site->output();

  pid_t program = 0, child = 0;
  std::ifstream(machine.siteFolder() + "/health-processes.pid") >> program >> child;
  ASSERT_GT(program, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(hasEnded(program));
  const bool childEnded = hasEnded(child);
  EXPECT_TRUE(childEnded) << "the process the health program started outlived it";
  if (!childEnded) ::kill(child, SIGKILL);
  EXPECT_EQ(site->stop(), 0);
}

}  // namespace
}  // namespace testsupport
