// One console pushing one package to several sites at once: every site gets its own
// session, and those that cannot be reached, are busy or fail hold up none of the
// others.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/PlainSocket.h"

namespace testsupport {
namespace {

// A site of its own machine with version 1 installed, serving.
struct FleetSite {
  FleetSite() {
    EXPECT_TRUE(machine.installProduct());
    process = machine.startSite();
  }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(process->port()); }

  SiteMachine machine;
  std::unique_ptr<SiteProcess> process;
};

// The summary's row of a site: the line that begins with its name.
std::string summaryRow(const std::string& out, const std::string& name) {
  for (const std::string& line : linesOf(out)) {
    if (line.starts_with(name + " ") && line.find("  ") != std::string::npos && line.find(": ") == std::string::npos) {
      return line;
    }
  }
  return {};
}

TEST(FleetPush, TheGoodSitesInstallWhileOthersAreUnreachableBusyOrFailing) {
  FleetSite good1, busy, failing, good2;
  for (const FleetSite* site : {&good1, &busy, &failing, &good2}) ASSERT_NE(site->process, nullptr);
  // Busy: a console that connected first and is being served.
  const PlainSocket first = PlainSocket::connectTo(busy.process->port());
  ASSERT_TRUE(busy.process->waitForLine("accepted"));
  // Failing: the product holds a folder where the package's setup copies a file.
  const std::string conf = failing.machine.installedFolder() + "/talven.conf";
  std::filesystem::remove(conf);
  std::filesystem::create_directories(conf + "/talven.conf");
  const PlainSocket refusing = PlainSocket::boundOnly();
  const std::string unreachable = "127.0.0.1:" + std::to_string(refusing.port());

  ConsoleMachine console;
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "good1", good1.address()}).exitCode, 0);
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "failing", failing.address()}).exitCode, 0);
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--yes",
                                        "--parallel", "4", "--site", "good1", "--site", busy.address(), "--site",
                                        "failing", "--site", unreachable, "--site", good2.address()});

  EXPECT_EQ(result.exitCode, 4) << "the first site named that did not install was busy\n" << result.out << result.err;
  EXPECT_NE(summaryRow(result.out, "good1").find("installed"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, good2.address()).find("installed"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, busy.address()).find("busy"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, "failing").find("setup failed on the site; its backup was restored"),
            std::string::npos)
      << result.out;
  EXPECT_NE(summaryRow(result.out, unreachable).find("could not be reached"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, "good1").find(kProductV1Version), std::string::npos) << "the version before";
  // Each site's lines carry its name.
  EXPECT_NE(result.out.find("good1: console: setup succeeded on the site"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(unreachable + ": brisvane console push: the site could not be reached"),
            std::string::npos)
      << result.err;

  EXPECT_EQ(good1.machine.installedVersion(), "2.0.0.0002");
  EXPECT_EQ(good2.machine.installedVersion(), "2.0.0.0002");
  EXPECT_EQ(busy.machine.installedVersion(), kProductV1Version);
  EXPECT_EQ(failing.machine.installedVersion(), kProductV1Version);
  EXPECT_TRUE(std::filesystem::is_directory(conf + "/talven.conf")) << "the failing site's product was restored";
}

TEST(FleetPush, OptionsOfOneSiteAreRefusedForSeveral) {
  ConsoleMachine console;
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--site",
                                        "127.0.0.1:1", "--site", "127.0.0.1:2", "--dry-run"});
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.err.find("take one --site"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace testsupport
