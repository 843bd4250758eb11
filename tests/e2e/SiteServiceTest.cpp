// The site as a system service (service/brisvane-site.service): its unit passes
// systemd's own check, and a site run as an unprivileged user, as the unit runs it,
// takes a whole update from a console, installs it and reports it, and ends cleanly
// on SIGTERM.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// nobody: a user that owns nothing, as the unit's dynamic user owns nothing but the
// service's state.
constexpr uid_t kUnprivileged = 65534;
constexpr const char* kUnitBinary = "/usr/local/bin/brisvane";

// The program's path on PATH, empty when there is none.
std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything below the folder, and the folder, owned by the user.
void giveTo(const std::string& folder, uid_t user) {
  ASSERT_EQ(::lchown(folder.c_str(), user, user), 0) << folder;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

// The real user of a running process, from /proc.
std::string realUserOf(pid_t pid) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Uid:")) {
      std::istringstream ids(line.substr(4));
      std::string real;
      ids >> real;
      return real;
    }
  }
  return {};
}

TEST(SiteService, TheUnitPassesSystemdsOwnCheck) {
  const std::string analyze = onPath("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed: the site's unit is not checked";
  // The unit names the installed command; the check wants it there, so it checks a
  // copy that names this build's instead.
  std::string unit = readFile(sourcePath("service/brisvane-site.service"));
  const auto at = unit.find(kUnitBinary);
  ASSERT_NE(at, std::string::npos) << "the unit no longer starts " << kUnitBinary;
  unit.replace(at, std::string(kUnitBinary).size(), brisvaneCommand());
  ASSERT_EQ(unit.find(kUnitBinary), std::string::npos) << "the unit names the command twice";
  const std::string folder = makeTempFolder("site-unit");
  const std::string copy = folder + "/brisvane-site.service";
  std::ofstream(copy) << unit;

  ProgramRun run;
  run.argv = {analyze, "verify", copy};
  run.timeoutMs = 60000;
  const auto result = runProgram(run);
  removeTree(folder);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // A directive it does not know, or a value it cannot use, is only a warning.
  EXPECT_EQ(result.out + result.err, "") << "systemd warns of the unit";
}

TEST(SiteService, AnUnprivilegedSiteInstallsAWholeUpdateAndStopsOnSigterm) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the site as an unprivileged user";
  const std::string setpriv = onPath("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  // The machine root is the service's state, the user's alone.
  giveTo(machine.root(), kUnprivileged);
  const std::string user = std::to_string(kUnprivileged);
  auto site = machine.startSite({}, {},
                                {setpriv, "--reuid=" + user, "--regid=" + user, "--clear-groups", "--no-new-privs"});
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(realUserOf(site->pid()), user);

  ConsoleMachine console;
  const auto result = console.brisvane({"console", "push", "--site", "127.0.0.1:" + std::to_string(site->port()),
                                        "--package", sourcePath("examples/package"), "--yes"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err << site->output();
  EXPECT_NE(result.out.find("console: setup succeeded on the site: version 2.0.0.0002 is installed"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(site->waitForLine("site: setup succeeded")) << site->output();
  EXPECT_TRUE(site->waitForLine("site: connection closed")) << site->output();
  EXPECT_EQ(site->stop(), 0) << site->output();
  EXPECT_NE(site->output().find("site: stopped"), std::string::npos) << site->output();

  // Read once the site has gone: nothing of root's is left in its state.
  EXPECT_EQ(machine.installedVersion(), "2.0.0.0002");
  EXPECT_EQ(readTree(machine.installedFolder()), productV2Files());
}

}  // namespace
}  // namespace testsupport
