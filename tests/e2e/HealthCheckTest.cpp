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
#include <thread>

#include "tests/e2e/ConsoleCommand.h"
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

// Whether the process is gone (or a zombie no one has reaped yet: it runs nothing).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended(child) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended(child)) << "the health program's own child outlived it";
    if (!ended(child)) ::kill(child, SIGKILL);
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

}  // namespace
}  // namespace testsupport
