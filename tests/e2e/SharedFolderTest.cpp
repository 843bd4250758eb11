// Sites and consoles started from one folder: a package's setup writes its result file
// into the current folder, so each must run its setups in a folder of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ChildProgram.h"
#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

TEST(SharedFolder, ThreeSitesStartedFromOneFolderEachInstallEveryTime) {
  const std::string shared = makeTempFolder("brisvane-shared");
  std::vector<std::unique_ptr<SiteMachine>> machines;
  std::vector<std::unique_ptr<SiteProcess>> sites;
  std::vector<std::string> arguments{"console", "push", "--package", sourcePath("examples/package"), "--yes"};
  for (int i = 0; i < 3; ++i) {
    machines.push_back(std::make_unique<SiteMachine>());
    ASSERT_TRUE(machines.back()->installProduct());
    machines.back()->startFrom(shared);
    sites.push_back(machines.back()->startSite());
    ASSERT_NE(sites.back(), nullptr);
    // Said after the "listening" line that startSite waits for: waited for in turn.
    EXPECT_TRUE(sites.back()->waitForLine("working in " + machines.back()->siteFolder())) << sites.back()->output();
    arguments.insert(arguments.end(), {"--site", "127.0.0.1:" + std::to_string(sites.back()->port())});
  }
  ConsoleMachine console;
  for (int round = 0; round < 10; ++round) {
    const auto result = console.brisvane(arguments);
    ASSERT_EQ(result.exitCode, 0) << "round " << round << "\n" << result.out << result.err;
    for (const auto& machine : machines) EXPECT_EQ(machine->installedVersion(), "2.0.0.0002") << "round " << round;
  }
  EXPECT_FALSE(std::filesystem::exists(shared + "/installerror.txt")) << "no setup ran in the shared folder";
  std::filesystem::remove_all(shared);
}

TEST(SharedFolder, ThreeConsolesOfOneMachineCheckTheirPackagesAtOnce) {
  const std::string shared = makeTempFolder("brisvane-shared");
  ConsoleMachine console;
  const PlainSocket refusing = PlainSocket::boundOnly();
  std::vector<std::unique_ptr<ChildProgram>> consoles;
  for (int i = 0; i < 3; ++i) {
    ChildStart start;
    start.argv = console.commandLine({"console", "push", "--package", sourcePath("examples/package"), "--yes",
                                      "--site", "127.0.0.1:" + std::to_string(refusing.port()), "--retry-for", "0"});
    start.environment = console.environment();
    start.directory = shared;
    consoles.push_back(std::make_unique<ChildProgram>(start));
    ASSERT_TRUE(consoles.back()->started());
  }
  for (auto& program : consoles) {
    program->waitForExit();
    // The check passed; only the site, which nothing serves, could not be reached.
    EXPECT_NE(program->output().find("passed its check"), std::string::npos) << program->output();
    EXPECT_NE(program->output().find("could not be reached"), std::string::npos) << program->output();
  }
  EXPECT_FALSE(std::filesystem::exists(shared + "/installerror.txt"));
  std::filesystem::remove_all(shared);
  EXPECT_TRUE(std::filesystem::is_empty(console.root() + "/console")) << "each check run's folder is removed";
}

}  // namespace
}  // namespace testsupport
