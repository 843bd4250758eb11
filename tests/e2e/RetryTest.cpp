// A push that breaks is tried again until --retry-for has passed: a site killed
// mid-transfer and started again gets the package, a busy site is waited for, a
// site that never comes back ends the push with its status, a final refusal is not
// tried again, and Ctrl-C ends the wait at once.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ChildProgram.h"
#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/FlippingRelay.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/PieceWire.h"
#include "tests/e2e/ServingSite.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/FileWait.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using testsupport::PrintTo;

constexpr const char* kPackageVersion = "2.0.0.0002";

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A package with a file large enough that its transfer is under way for a while;
// sparse, so it costs no disk.
void addLargeFile(const PackageFolder& package) {
  const std::string big = package.path() + "/data/big.dat";
  writeHostFile(big, "x");
  fs::resize_file(big, 256ULL << 20);
}

TEST(Retry, ASiteKilledMidTransferAndStartedAgainGetsThePackage) {
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  const unsigned port = site->port();
  PackageFolder package;
  addLargeFile(package);
  ConsoleMachine console;
  auto push = console.start({"console", "push", "--site", "127.0.0.1:" + std::to_string(port), "--package",
                                  package.path(), "--yes", "--retry-for", "5m"});
  ASSERT_TRUE(push->started());

  // The large file has its place in the package's folder of the resume store as soon
  // as its transfer begins.
  const std::string store = machine.driveC() + "/SITE_RESUME";
  ASSERT_TRUE(waitForFolderChange(machine.driveC(), [&] { return fs::exists(store); })) << site->output();
  std::string packageFolder;
  ASSERT_TRUE(waitForFolderChange(store, [&] {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(store, ignored)) packageFolder = entry.path().string();
    return !packageFolder.empty();
  })) << site->output();
  ASSERT_TRUE(waitForFolderChange(packageFolder, [&] { return fs::exists(packageFolder + "/big.dat"); }))
      << site->output();
  // Held still first, so the transfer cannot finish before the kill.
  ASSERT_EQ(::kill(site->pid(), SIGSTOP), 0);
  ASSERT_EQ(::kill(site->pid(), SIGKILL), 0);
  site.reset();
  ASSERT_TRUE(push->waitForLine("waiting")) << push->output();

  std::optional<std::string> listening;
  auto restarted = machine.startSiteOn(port, {}, {}, listening);
  ASSERT_NE(restarted, nullptr);
  ASSERT_TRUE(listening && listening->find("listening on port") != std::string::npos) << listening.value_or("");
  EXPECT_EQ(push->waitForExit(), 0) << push->output();
  EXPECT_EQ(machine.installedVersion(), kPackageVersion);
  EXPECT_NE(push->output().find("try 1 ended"), std::string::npos) << push->output();
  EXPECT_NE(push->output().find("setup succeeded"), std::string::npos) << push->output();
  EXPECT_EQ(restarted->stop(), 0);
}

TEST(Retry, ABusySiteIsWaitedFor) {
  ServingSite site;
  ASSERT_NE(site.process, nullptr);
  auto holder = std::make_unique<PlainSocket>(PlainSocket::connectTo(site.process->port()));
  ASSERT_TRUE(site.process->waitForLine("accepted"));
  ConsoleMachine console;
  auto push = console.start({"console", "push", "--site", site.address(), "--package",
                                  sourcePath("examples/package"), "--yes", "--retry-for", "5m"});
  ASSERT_TRUE(push->started());
  ASSERT_TRUE(push->waitForLine("for the site to be done with its other console")) << push->output();
  holder.reset();
  EXPECT_EQ(push->waitForExit(), 0) << push->output();
  EXPECT_EQ(site.machine.installedVersion(), kPackageVersion);
  EXPECT_EQ(site.process->stop(), 0);
}

// Each site of a fleet push is tried on its own: the one that answers installs at
// once, the one that never does ends at --retry-for with its status.
TEST(Retry, ASiteThatNeverComesBackEndsAtRetryForWithItsStatus) {
  ServingSite live;
  ASSERT_NE(live.process, nullptr);
  const PlainSocket gone = PlainSocket::boundOnly();
  const std::string goneAddress = "127.0.0.1:" + std::to_string(gone.port());
  ConsoleMachine console;
  const auto result = console.brisvane({"console", "push", "--site", live.address(), "--site", goneAddress,
                                        "--package", sourcePath("examples/package"), "--yes", "--retry-for", "3s",
                                        "--json"});
  EXPECT_EQ(result.exitCode, 3) << "the site that was never reached\n" << result.out << result.err;
  EXPECT_EQ(live.machine.installedVersion(), kPackageVersion);
  EXPECT_GE(countOf(result.out, "\"state\":\"retry-wait\""), 2u) << result.out;
  EXPECT_EQ(countOf(result.out, "\"state\":\"retry-given-up\""), 1u) << result.out;
  EXPECT_NE(result.err.find(goneAddress + ": brisvane console push: gave up after"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--retry-for 3s has passed"), std::string::npos) << result.err;
  EXPECT_EQ(live.process->stop(), 0);
}

struct FinalRow {
  const char* name;
  std::vector<std::string> extra;  // more options of the push
  const char* siteVersion;         // installed on the site; none: it reports "NOT"
  int status;
};

class FinalEnding : public ::testing::TestWithParam<FinalRow> {};

// Endings that another try would meet again end the push at once, whatever
// --retry-for allows.
TEST_P(FinalEnding, IsNotTriedAgain) {
  ServingSite site;
  ASSERT_NE(site.process, nullptr);
  site.machine.setInstalledVersion(GetParam().siteVersion == nullptr ? std::nullopt
                                                                      : std::optional<std::string>(GetParam().siteVersion));
  ConsoleMachine console;
  std::vector<std::string> arguments = {"console", "push", "--site", site.address(), "--package",
                                        sourcePath("examples/package"), "--retry-for", "1h"};
  arguments.insert(arguments.end(), GetParam().extra.begin(), GetParam().extra.end());
  const auto result = console.brisvane(arguments);
  EXPECT_EQ(result.exitCode, GetParam().status) << result.out << result.err;
  EXPECT_EQ(result.out.find("waiting"), std::string::npos) << result.out;
  EXPECT_EQ(site.process->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, FinalEnding,
                         ::testing::Values(FinalRow{"NoSiteVersion", {"--yes"}, nullptr, 5},
                                           FinalRow{"Declined", {"--no"}, "9.0.0.0009", 6}),
                         RowName{});

// The console has handed every file to the link, but the site has not had them all
// when the link breaks: the site was never asked to install, so the push is tried
// again rather than taken for one whose site installs by itself.
TEST(Retry, ABreakAfterTheLastFileWasHandedToTheLinkIsTriedAgain) {
  ServingSite site;
  ASSERT_NE(site.process, nullptr);
  PackageFolder package;
  package.addFile("bulk.dat", pieceContent(1u << 20, 3));
  // Silent half way through the file: what follows waits in the sockets' buffers.
  auto link = std::make_unique<FlippingRelay>(site.process->port(),
                                              FlippingRelay::Link{.spoil = false, .freezesAfter = 512 * 1024});
  ConsoleMachine console;
  auto push = console.start({"console", "push", "--site", "127.0.0.1:" + std::to_string(link->port()), "--package",
                             package.path(), "--yes", "--retry-for", "5m"});
  ASSERT_TRUE(push->started());
  ASSERT_TRUE(push->waitForLine("all files sent")) << push->output();
  link.reset();  // the link breaks: both ends closed
  ASSERT_TRUE(push->waitForLine("waiting")) << push->output();
  EXPECT_NE(push->output().find("try 1 ended"), std::string::npos) << push->output();
  ASSERT_EQ(::kill(push->pid(), SIGINT), 0);
  EXPECT_EQ(push->waitForExit(), 130) << push->output();
  EXPECT_NE(site.machine.installedVersion(), kPackageVersion);
  EXPECT_EQ(site.process->stop(), 0);
}

TEST(Retry, CtrlCEndsTheWaitAtOnce) {
  const PlainSocket gone = PlainSocket::boundOnly();
  ConsoleMachine console;
  auto push = console.start({"console", "push", "--site", "127.0.0.1:" + std::to_string(gone.port()),
                                  "--package", sourcePath("examples/package"), "--yes"});
  ASSERT_TRUE(push->started());
  ASSERT_TRUE(push->waitForLine("waiting")) << push->output();
  ASSERT_EQ(::kill(push->pid(), SIGINT), 0);
  EXPECT_EQ(push->waitForExit(), 130) << push->output();
  EXPECT_NE(push->output().find("interrupted while waiting to try again"), std::string::npos) << push->output();
}

}  // namespace
}  // namespace testsupport
