// The site as an operator runs it: its allow list refused when wrong, cleared when
// asked, told at every start; a port it cannot have; and a stop request that ends
// the site within a bounded time whatever step of an update it is in, with the
// console told and the product whole.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/syscall.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using Arguments = std::vector<std::string>;
using testsupport::PrintTo;

constexpr const char* kSettingsKey = "HKLM\\SOFTWARE\\VRENKO\\PORT";

// The stored allow list, none when the value is missing.
std::optional<std::string> storedAllowList(const SiteMachine& machine) {
  const auto result = machine.brisvane({"reg", "query", kSettingsKey, "/v", "AllowedConsoles"});
  if (result.exitCode != 0) return std::nullopt;
  const auto at = result.out.find("REG_SZ");
  if (at == std::string::npos) return std::string();
  std::string value = result.out.substr(at + 6);
  value.erase(0, value.find_first_not_of(' '));
  return value.substr(0, value.find('\n'));
}

void storeAllowList(const SiteMachine& machine, const std::string& list) {
  const auto stored = machine.brisvane({"reg", "add", kSettingsKey, "/v", "AllowedConsoles", "/d", list, "/f"});
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
}

struct BadAllowRow {
  const char* name;
  Arguments values;
  const char* refused;
};

class BadAllow : public ::testing::TestWithParam<BadAllowRow> {};

TEST_P(BadAllow, IsRefusedAndNothingIsStored) {
  SiteMachine machine;
  storeAllowList(machine, "10.1.2.3");
  Arguments arguments{"site", "--port", "1", "--allow"};
  arguments.insert(arguments.end(), GetParam().values.begin(), GetParam().values.end());
  const auto result = machine.brisvane(arguments);
  EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
  EXPECT_NE(result.err.find(std::string("\"") + GetParam().refused + "\""), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was stored"), std::string::npos) << result.err;
  EXPECT_EQ(storedAllowList(machine), "10.1.2.3");
  EXPECT_EQ(machine.brisvane({"reg", "query", kSettingsKey, "/v", "Faltrane"}).exitCode, 1) << "no port stored";
}

INSTANTIATE_TEST_SUITE_P(Values, BadAllow,
                         ::testing::Values(BadAllowRow{"Word", {"foo"}, "foo"},
                                           BadAllowRow{"OctetTooLarge", {"300.1.1.1"}, "300.1.1.1"},
                                           BadAllowRow{"PrefixAlone", {"/33"}, "/33"},
                                           BadAllowRow{"PrefixTooLong", {"10.0.0.0/33"}, "10.0.0.0/33"},
                                           BadAllowRow{"SecondOfTwo", {"10.0.0.1", "nonsense"}, "nonsense"}),
                         RowName{});

struct ClearAllowRow {
  const char* name;
  Arguments options;
};

class ClearAllow : public ::testing::TestWithParam<ClearAllowRow> {};

TEST_P(ClearAllow, ServesTheLoopbackRangeAgainAndSaysSo) {
  SiteMachine machine;
  storeAllowList(machine, "10.1.2.3");
  auto site = machine.startSite(GetParam().options);
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->waitForLine("serving consoles on the loopback range 127.0.0.0/8 only")) << site->output();
  EXPECT_EQ(site->stop(), 0);
  EXPECT_EQ(storedAllowList(machine), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Options, ClearAllow,
                         ::testing::Values(ClearAllowRow{"AllowWithoutValue", {"--allow"}},
                                           ClearAllowRow{"ResetAllow", {"--reset-allow"}}),
                         RowName{});

TEST(SiteStart, SaysWhichConsolesItServes) {
  SiteMachine machine;
  auto site = machine.startSite({"--allow", "10.0.0.0/8", "192.168.1.2"});
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->waitForLine("serving the consoles 10.0.0.0/8 192.168.1.2")) << site->output();
  EXPECT_EQ(site->stop(), 0);
  EXPECT_EQ(storedAllowList(machine), "10.0.0.0/8 192.168.1.2");
}

TEST(SiteStart, SaysWhyItCannotListen) {
  SiteMachine machine;
  const PlainSocket taken = PlainSocket::listenOnLoopback();
  const auto result = machine.brisvane({"site", "--port", std::to_string(taken.port())});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("the address is in use: another program listens on it"), std::string::npos)
      << result.err;
}

// The local end of a connection that this process closed first: it stays in
// TIME_WAIT on its port for a minute. The socket had no address reuse, as most
// programs' outgoing connections have none.
unsigned portHeldByAClosingConnection() {
  const PlainSocket listener = PlainSocket::listenOnLoopback();
  PlainSocket outgoing(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
  EXPECT_EQ(::connect(outgoing.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  EXPECT_EQ(::getsockname(outgoing.fd(), reinterpret_cast<sockaddr*>(&local), &length), 0);
  PlainSocket accepted = listener.accept();
  outgoing.close();                                   // the first to close waits in TIME_WAIT
  EXPECT_EQ(accepted.receiveUntilClosed(), "");       // its close has arrived
  return ntohs(local.sin_port);
}

TEST(SiteStart, SaysWhenAPortIsHeldByAConnectionRatherThanAListener) {
  SiteMachine machine;
  const unsigned port = portHeldByAClosingConnection();
  const auto result = machine.brisvane({"site", "--port", std::to_string(port)});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("the port is held by a connection of this machine"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("listens on it"), std::string::npos) << result.err;
}

// A site started again on its port while the connections it closed last wait in
// TIME_WAIT listens at once, as servers do.
TEST(SiteStart, ListensAgainOnItsPortWhileItsClosedConnectionsWait) {
  SiteMachine machine;
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  const unsigned port = site->port();
  {
    // The site closes a console that sends a broken header, before the console does.
    const WirePeer broken(port);
    broken.sendHeader(102, -5, 0);
    EXPECT_TRUE(broken.closedBySite());
  }
  EXPECT_TRUE(site->waitForLine("site: connection closed")) << site->output();
  EXPECT_EQ(site->stop(), 0);

  std::optional<std::string> line;
  const auto again = machine.startSiteOn(port, {}, {}, line);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(line && line->find("site: listening on port " + std::to_string(port) + ",") != std::string::npos) << again->output();
  EXPECT_EQ(again->stop(), 0);
}

TEST(SiteStart, KeepsTheIdleLimitItIsGivenSaysItAndDropsASilentConsoleByIt) {
  SiteMachine machine;
  auto site = machine.startSite({"--idle-limit", "1"});
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->waitForLine("dropping a console that sends nothing for 1 seconds")) << site->output();
  {
    WirePeer silent(site->port());
    EXPECT_TRUE(site->waitForLine("site: console 127.0.0.1 dropped: sent nothing for 1 seconds")) << site->output();
  }
  EXPECT_TRUE(site->waitForLine("site: connection closed")) << site->output();
  EXPECT_EQ(site->stop(), 0);
  // Kept for the next start, which says so without being told again.
  auto restarted = machine.startSite();
  ASSERT_NE(restarted, nullptr);
  EXPECT_TRUE(restarted->waitForLine("dropping a console that sends nothing for 1 seconds")) << restarted->output();
  EXPECT_EQ(restarted->stop(), 0);
}

TEST(SiteStart, RefusesAnIdleLimitOfNoTime) {
  SiteMachine machine;
  const auto result = machine.brisvane({"site", "--idle-limit", "0"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--idle-limit"), std::string::npos) << result.err;
}

// A site updated by the brisvane command as a console; most cases send the site
// SIGTERM at a chosen step of the update.
class UpdateByCommand : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine.installProduct()); }

  [[nodiscard]] std::unique_ptr<ChildProgram> startPush(const SiteProcess& site, const std::string& package) const {
    ChildStart start;
    start.argv = console.commandLine({"console", "push", "--site", "127.0.0.1:" + std::to_string(site.port()),
                                      "--package", package, "--yes"});
    start.environment = console.environment();
    return std::make_unique<ChildProgram>(start);
  }

  SiteMachine machine;
  ConsoleMachine console;
};

// The application never closes and the site would wait two minutes for it: the stop
// ends the wait at once, before anything is changed.
TEST_F(UpdateByCommand, WhileWaitingForTheApplicationGivesUpBeforeAnythingChanges) {
  auto application = machine.startApplication({"--ignore-close"});
  ASSERT_NE(application, nullptr);
  auto site = machine.startSite({"--app-wait", "600"});
  ASSERT_NE(site, nullptr);
  auto push = startPush(*site, sourcePath("examples/package"));
  ASSERT_TRUE(site->waitForLine("asking the running application to close")) << site->output();
  EXPECT_EQ(site->stop(), 0) << site->output();
  EXPECT_NE(site->output().find("abandoned on the stop request"), std::string::npos) << site->output();
  EXPECT_EQ(push->waitForExit(), 9) << push->output();
  EXPECT_EQ(readTree(machine.installedFolder()), productV1Files());
  EXPECT_EQ(machine.installedVersion(), kProductV1Version);
  EXPECT_EQ(application->stop(), 0);
}

// The setup would run for minutes: the stop ends it with what it started, brings
// the backup back and tells the console, well within the setup's two minutes.
TEST_F(UpdateByCommand, WhileTheSetupRunsEndsItAndRestoresTheBackup) {
  PackageFolder package;
  const std::string ids = package.path() + "/../setup-ids";
  writeHostFile(package.path() + "/setup.exe",
                "#!/bin/sh\n"
                "for a in \"$@\"; do [ \"$a\" = /p ] && { printf success > installerror.txt; exit 0; }; done\n"
                "sleep 300 &\n"
                "printf '%s %s' $$ $! > '" + ids + ".tmp'\n"
                "mv '" + ids + ".tmp' '" + ids + "'\n"
                "echo 'lingering setup started'\n"  // onto the site's output, which it inherits
                "wait\n");
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  auto push = startPush(*site, package.path());
  // Stopped once the setup has started a process of its own.
  ASSERT_TRUE(site->waitForLine("lingering setup started")) << site->output();
  const std::optional<std::string> started = readHostFile(ids);
  ASSERT_TRUE(started) << site->output();
  EXPECT_EQ(site->stop(), 0) << site->output();
  EXPECT_NE(site->output().find("setup abandoned on the stop request"), std::string::npos) << site->output();
  EXPECT_EQ(push->waitForExit(), 11) << push->output();
  EXPECT_NE(push->output().find("console: setup did not complete on the site; its backup was restored"),
            std::string::npos)
      << push->output();
  EXPECT_NE(push->output().find("why is in the site's log"), std::string::npos) << push->output();
  std::istringstream text(*started);
  for (long id = 0; text >> id;) EXPECT_TRUE(hasEnded(static_cast<pid_t>(id))) << "setup process " << id;
  // The backup's history record stays in the backup: the restore leaves it out.
  FileTree restored = readTree(machine.installedFolder());
  EXPECT_TRUE(restored.extract("history.dat").empty());
  EXPECT_EQ(restored, productV1Files());
  EXPECT_FALSE(machine.hasDownloadFolder());
  EXPECT_EQ(machine.installedVersion(), kProductV1Version);
}

// The site's log says why a setup failed, in its own words, and that the backup
// came back; the console's error says why a check run failed.
TEST_F(UpdateByCommand, AFailedSetupIsLoggedWithTheTextOfItsResultFile) {
  PackageFolder package;
  writeHostFile(package.path() + "/setup.exe",
                "#!/bin/sh\n"
                "for a in \"$@\"; do [ \"$a\" = /p ] && { printf success > installerror.txt; exit 0; }; done\n"
                "printf 'failure: disk full on D:' > installerror.txt\n");
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  auto push = startPush(*site, package.path());
  EXPECT_EQ(push->waitForExit(), 11) << push->output();
  EXPECT_TRUE(site->waitForLine("setup failed: its installerror.txt reads \"failure: disk full on D:\"")) << site->output();
  EXPECT_TRUE(site->waitForLine("the backup was restored")) << site->output();
  EXPECT_EQ(site->stop(), 0);

  const PackageFolder failing;
  failing.addFile("FAIL", "this package fails on purpose\n");
  const auto refused = console.brisvane({"console", "push", "--site", "127.0.0.1:1", "--package", failing.path()});
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("\"failure: this package is marked to fail\""), std::string::npos) << refused.err;
}

// In the middle of a file packet the site waits for the rest of it: the stop ends
// that wait, the incomplete file is dropped, and nothing is installed.
TEST_F(UpdateByCommand, WhileAFileArrivesDropsItAndInstallsNothing) {
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  WirePeer peer(site->port());
  ASSERT_TRUE(site->waitForLine("site: console 127.0.0.1 accepted"));
  peer.send(200);
  const auto begun = peer.receive();
  ASSERT_TRUE(begun);
  EXPECT_EQ(begun->type, 201);
  peer.sendHeader(102, 20, 1000);
  EXPECT_EQ(site->stop(), 0) << site->output();
  EXPECT_TRUE(peer.closedBySite());
  EXPECT_FALSE(machine.hasDownloadFolder() && !readTree(machine.downloadFolder()).empty());
  EXPECT_EQ(readTree(machine.installedFolder()), productV1Files());
}

}  // namespace
}  // namespace testsupport
