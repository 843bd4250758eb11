// A first install: a fresh site (no installed version) answers "NOT" and a push stops
// there, unless it is told --first-install, which goes on for such a site and for no
// other. The fresh site is made by the README's own commands.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/ServingSite.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/RunProgram.h"

namespace testsupport {
namespace {

// The commands of the README's first install, as written there ("    $ " lines of
// the section), with its example machine root replaced by the one given.
std::vector<std::string> readmeCommands(const std::string& root) {
  std::ifstream readme(sourcePath("README.md"));
  std::vector<std::string> commands;
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("### ")) {
      if (inSection) break;
      inSection = line == "### A first install";
      continue;
    }
    if (!inSection || !line.starts_with("    $ ")) continue;
    std::string command = line.substr(6);
    if (command.find("brisvane console push") != std::string::npos) break;  // the push is the test's
    for (auto at = command.find("/srv/site"); at != std::string::npos; at = command.find("/srv/site", at)) {
      command.replace(at, 9, root);
    }
    commands.push_back(command);
  }
  return commands;
}

// Runs them in a shell, each command as written, the built brisvane first on PATH.
void prepareFreshSite(const SiteMachine& machine) {
  const auto commands = readmeCommands(machine.root());
  ASSERT_EQ(commands.size(), 4u) << "the README's first install has changed";
  std::string script = "set -e\n";
  for (const auto& command : commands) script += command + "\n";
  ProgramRun run;
  run.argv = {"/bin/sh", "-c", script};
  run.environment = {{"PATH", binaryFolder() + ":" + std::string(std::getenv("PATH"))}};
  run.timeoutMs = 60000;
  const auto result = runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << script << result.out << result.err;
}

struct FreshSite {
  explicit FreshSite(bool prepared) {
    if (prepared) prepareFreshSite(machine);
    process = machine.startSite();
  }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(process->port()); }
  SiteMachine machine;
  std::unique_ptr<SiteProcess> process;
};

ProgramResult push(const ConsoleMachine& console, std::vector<std::string> options) {
  std::vector<std::string> arguments = {"console", "push", "--package", sourcePath("examples/package"), "--yes"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return console.brisvane(arguments);
}

TEST(FirstInstall, TheReadmesFreshSiteIsLeftAloneWithoutTheFlagAndInstalledWithIt) {
  FreshSite site(true);
  ASSERT_NE(site.process, nullptr);
  ASSERT_FALSE(site.machine.installedVersion().has_value());
  EXPECT_NE(site.process->output().find("no version installed"), std::string::npos) << site.process->output();
  ConsoleMachine console;

  const auto status = console.brisvane({"console", "status", "--site", site.address()});
  EXPECT_EQ(status.exitCode, 5) << status.out << status.err;
  EXPECT_NE(status.out.find("is not busy and reports no usable installed version (\"NOT\"); it has none installed: "
                            "push with --first-install"),
            std::string::npos)
      << status.out;

  const auto stopped = push(console, {"--site", site.address()});
  EXPECT_EQ(stopped.exitCode, 5) << stopped.out << stopped.err;
  EXPECT_NE(stopped.out.find("it reported \"NOT\"); it has none installed: push with --first-install"),
            std::string::npos)
      << stopped.out;
  EXPECT_FALSE(site.machine.hasDownloadFolder());

  const auto dry = push(console, {"--site", site.address(), "--first-install", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_NE(dry.out.find("console: dry run: a first install: the push would install version 2.0.0.0002 on a site "
                         "that has none installed"),
            std::string::npos)
      << dry.out;
  EXPECT_FALSE(site.machine.installedVersion().has_value());

  const auto installed = push(console, {"--site", site.address(), "--first-install"});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err << site.process->output();
  EXPECT_NE(installed.out.find("console: connected; the site has no version installed (it reported \"NOT\")"),
            std::string::npos)
      << installed.out;
  EXPECT_NE(installed.out.find("console: first install: the transfer begins"), std::string::npos) << installed.out;
  EXPECT_EQ(site.machine.installedVersion(), "2.0.0.0002");
  EXPECT_EQ(readTree(site.machine.installedFolder()), productV2Files());
  EXPECT_EQ(site.process->stop(), 0);
}

// A first install whose setup fails is undone: the site is fresh again, with no
// version and its folder as it was.
TEST(FirstInstall, AFailedFirstInstallLeavesTheSiteFreshAgain) {
  FreshSite site(true);
  ASSERT_NE(site.process, nullptr);
  // Setup copies talven.conf into the product's folder, where a folder of that name is in its way.
  std::filesystem::create_directories(site.machine.installedFolder() + "/talven.conf/talven.conf");
  const FileTree before = readTree(site.machine.installedFolder());
  ConsoleMachine console;
  const auto result = push(console, {"--site", site.address(), "--first-install"});
  EXPECT_EQ(result.exitCode, 11) << result.out << result.err << site.process->output();
  EXPECT_TRUE(site.process->waitForLine("site: connection closed")) << site.process->output();
  EXPECT_EQ(site.process->stop(), 0);
  EXPECT_FALSE(site.machine.installedVersion().has_value());
  EXPECT_EQ(readTree(site.machine.installedFolder()), before);
}

// A bare machine lacks the product's folder and identity: the site refuses before
// anything changes, also on a first install.
TEST(FirstInstall, ASiteWithoutTheProductsIdentityRefusesBeforeAnythingChanges) {
  FreshSite site(false);
  ASSERT_NE(site.process, nullptr);
  ConsoleMachine console;
  const auto result = push(console, {"--site", site.address(), "--first-install"});
  EXPECT_EQ(result.exitCode, 8) << result.out << result.err;
  EXPECT_FALSE(site.machine.installedVersion().has_value());
  EXPECT_EQ(site.process->stop(), 0);
}

// In a fleet the flag goes on for the fresh site only: a site with a newer version is
// still asked (here declined by --no), one with an older version installs as always.
TEST(FirstInstall, InAFleetOnlyTheFreshSiteSkipsTheVersionCheck) {
  FreshSite fresh(true);
  ServingSite older, newer;
  for (const auto* process : {fresh.process.get(), older.process.get(), newer.process.get()}) {
    ASSERT_NE(process, nullptr);
  }
  newer.machine.setInstalledVersion("3.0.0.0001");
  ConsoleMachine console;
  const std::vector<std::string> sites = {"--site", fresh.address(), "--site", older.address(),
                                          "--site", newer.address(), "--first-install"};
  std::vector<std::string> arguments = {"console", "push", "--package", sourcePath("examples/package"), "--no"};
  arguments.insert(arguments.end(), sites.begin(), sites.end());

  auto dry = arguments;
  dry.push_back("--dry-run");
  const auto asked = console.brisvane(dry);
  EXPECT_EQ(asked.exitCode, 6) << asked.out << asked.err;
  EXPECT_NE(asked.out.find(fresh.address() + ": console: dry run: a first install:"), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find(older.address() + ": console: dry run: the push would install version 2.0.0.0002 over"),
            std::string::npos)
      << asked.out;
  EXPECT_NE(asked.out.find(newer.address() + ": console: dry run: with --no the update would be declined"),
            std::string::npos)
      << asked.out;

  const auto result = console.brisvane(arguments);
  EXPECT_EQ(result.exitCode, 6) << "the first site named that did not install: the newer one\n"
                                << result.out << result.err;
  EXPECT_EQ(fresh.machine.installedVersion(), "2.0.0.0002") << result.out;
  EXPECT_EQ(older.machine.installedVersion(), "2.0.0.0002") << result.out;
  EXPECT_EQ(newer.machine.installedVersion(), "3.0.0.0001") << result.out;
  EXPECT_NE(result.out.find(newer.address() + ": console: version check stopped: the update was declined"),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace testsupport
