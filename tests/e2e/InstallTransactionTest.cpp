// The site's install as a transaction against unlucky and hostile conditions: a
// download folder that fills up, setup requests without a package or twice, what an
// earlier session left, a product with a file named like the backup's record, and a
// site that reports an outcome it never reached.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;

std::string examplePackage() { return sourcePath("examples/package"); }

// Sends every file of a package folder as a console does (bare names), each
// acknowledged or not; the site's answers are left to the caller.
void sendPackageFiles(const WirePeer& peer, const std::string& folder) {
  for (const auto& [path, content] : readTree(folder)) {
    peer.sendFile(fs::path(path).filename().string(), content);
  }
}

// The site's answers up to its first state packet (205 and above): the state, or
// none when the site sent no such packet.
std::optional<std::int32_t> firstStateAnswer(const WirePeer& peer) {
  while (const auto packet = peer.receive()) {
    if (packet->type >= brisvane::kStateFirst) return packet->type;
  }
  return std::nullopt;
}

class InstallTransaction : public SharedSiteTest {
 protected:
  // Ends a peer's connection and waits until the site has seen it go.
  static void hangUp(std::unique_ptr<WirePeer>& peer) {
    peer.reset();
    EXPECT_TRUE(site().waitForLine("site: connection closed")) << site().output();
  }
};

// A FAIL left by an aborted session used to make the next good update fail.
TEST_F(InstallTransaction, WhatAnEarlierSessionLeftDoesNotJoinTheNextPackage) {
  fs::create_directories(machine().downloadFolder());
  writeHostFile(machine().downloadFolder() + "/FAIL", "left by an aborted session\n");
  writeHostFile(machine().downloadFolder() + "/setup.exe", "#!/bin/sh\nexit");  // cut short
  ASSERT_EQ(console().usePackage(examplePackage()), 0);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_EQ(console().messages(), successfulUpdate(readTree(examplePackage()).size()));
  endConsole();
  EXPECT_EQ(readTree(machine().installedFolder()), productV2Files());
  EXPECT_FALSE(machine().hasDownloadFolder());
}

struct RefusedRequestRow {
  const char* name;
  bool transaction;  // 200 first
  const char* file;  // one file sent: null none, "*" the whole example package
  bool packageEnded; // 202 before the request
  const char* reason;
};

class RefusedSetupRequest : public InstallTransaction, public ::testing::WithParamInterface<RefusedRequestRow> {};

// A setup request that this session's package does not back is answered with 213
// alone: the application is not asked to close, nothing is backed up or installed.
TEST_P(RefusedSetupRequest, InstallsNothingAndSaysWhy) {
  const RefusedRequestRow& row = GetParam();
  const FileTree before = readTree(machine().installedFolder());
  auto peer = std::make_unique<WirePeer>(site().port());
  ASSERT_TRUE(site().waitForLine("site: console 127.0.0.1 accepted"));
  if (row.transaction) peer->send(brisvane::kPacketTransactionBegin);
  if (row.file != nullptr && std::string(row.file) == "*") {
    sendPackageFiles(*peer, examplePackage());
  } else if (row.file != nullptr) {
    peer->sendFile(row.file, "a file\n");
  }
  if (row.packageEnded) peer->send(brisvane::kPacketSessionEnd);
  peer->send(brisvane::kPacketSetupRequest);

  EXPECT_EQ(firstStateAnswer(*peer), brisvane::kStateSetupFailed);
  EXPECT_TRUE(site().waitForLine(std::string("site: setup request refused: ") + row.reason)) << site().output();
  hangUp(peer);
  EXPECT_EQ(readTree(machine().installedFolder()), before);
  EXPECT_EQ(machine().installedVersion(), kProductV1Version);
  EXPECT_FALSE(hostExists(machine().backupFolder()));
  EXPECT_FALSE(machine().hasDownloadFolder());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedSetupRequest,
    ::testing::Values(
        RefusedRequestRow{"bare", false, nullptr, false, "this session delivered no package"},
        RefusedRequestRow{"filesWithoutTransaction", false, "*", true, "this session delivered no package"},
        RefusedRequestRow{"packageNotEnded", true, "*", false, "this session delivered no package"},
        RefusedRequestRow{"noSetupProgram", true, "readme.txt", true, "the package holds no setup.exe"}),
    RowName());

// The first request installs; a second one in the same session is not answered and
// changes nothing, and the conversation goes on.
TEST_F(InstallTransaction, ASecondSetupRequestIsIgnored) {
  auto peer = std::make_unique<WirePeer>(site().port());
  ASSERT_TRUE(site().waitForLine("site: console 127.0.0.1 accepted"));
  peer->send(brisvane::kPacketTransactionBegin);
  sendPackageFiles(*peer, examplePackage());
  peer->send(brisvane::kPacketSessionEnd);
  peer->send(brisvane::kPacketSetupRequest);
  std::vector<std::int32_t> states;
  while (const auto packet = peer->receive()) {
    if (packet->type >= brisvane::kStateFirst) states.push_back(packet->type);
    if (packet->type == brisvane::kStateSetupSucceeded || packet->type == brisvane::kStateSetupFailed) break;
  }
  ASSERT_EQ(states, (std::vector<std::int32_t>{206, 208, 209, 211, 212, 214})) << site().output();
  const FileTree backup = readTree(machine().backupFolder());

  peer->send(brisvane::kPacketSetupRequest);
  peer->send(brisvane::kPacketVersionRequest);
  const auto next = peer->receive();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->type, brisvane::kPacketVersionReply);
  EXPECT_TRUE(site().waitForLine("site: setup request ignored")) << site().output();
  hangUp(peer);
  EXPECT_EQ(readTree(machine().installedFolder()), productV2Files());
  EXPECT_EQ(readTree(machine().backupFolder()), backup);
}

// A product's own top-level history.dat comes back byte for byte from a restore, and
// the backup's record never enters the product.
TEST_F(InstallTransaction, AProductsOwnHistoryFileSurvivesARestore) {
  writeHostFile(machine().installedFolder() + "/history.dat", std::string("the product's own\0record", 24));
  const FileTree before = readTree(machine().installedFolder());
  PackageFolder failing;
  ASSERT_EQ(console().usePackage(failing.path()), 0);
  failing.addFile("FAIL", "this package fails on purpose\n");

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_TRUE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupFailed));
  endConsole();
  EXPECT_EQ(readTree(machine().installedFolder()), before);
  FileTree backup = readTree(machine().backupFolder());
  EXPECT_EQ(backup.extract("history.dat~").mapped(), before.at("history.dat"));
  EXPECT_TRUE(backup.contains("history.dat"));  // the record, where other tools read it
}

// A site that answers "setup succeeded" at once: the console command reports a
// protocol error, not an installed update.
TEST_F(ConsoleTest, AConsoleCommandDoesNotBelieveASiteThatSkipsTheUpdate) {
  const PlainSocket listener = PlainSocket::listenOnLoopback();
  const std::string consoleRoot = makeTempFolder("brisvane-console");
  ChildStart start;
  start.argv = {brisvaneCommand(), "console", "push", "--site", "127.0.0.1:" + std::to_string(listener.port()),
                "--package", examplePackage(), "--yes", "--timeout", "60"};
  start.environment = {{"BRISVANE_ROOT", consoleRoot},
                       {"PATH", binaryFolder() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")}};
  start.directory = consoleRoot;
  ChildProgram push(start);
  ASSERT_TRUE(push.started());
  const PlainSocket fake = listener.accept();
  ASSERT_TRUE(fake.valid()) << push.output();
  EXPECT_EQ(headerOf(fake.receiveExactly(12)).type, brisvane::kPacketVersionRequest);
  fake.sendAll(headerBytes(brisvane::kStateSetupSucceeded));

  EXPECT_EQ(push.waitForExit(), 16) << push.output();
  EXPECT_NE(push.output().find("out of turn"), std::string::npos) << push.output();
  EXPECT_EQ(push.output().find("the update is installed"), std::string::npos) << push.output();
  removeTree(consoleRoot);
}

// A download folder on a small file system of its own that fills up in the middle
// of the package: the file that did not fit is not acknowledged, its partial copy
// goes, and setup is neither asked for nor run.
class FullDownloadFolder : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs for the download folder needs root";
    machine_ = std::make_unique<SiteMachine>();
    fs::create_directories(machine_->driveC());
    // Room for the product and its backup, not for the big file.
    if (::mount("tmpfs", machine_->driveC().c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    }
    mounted_ = true;
    ASSERT_TRUE(machine_->installProduct());
    site_ = machine_->startSite();
    ASSERT_NE(site_, nullptr);
    package_.addFile("big.dat", std::string(1 << 20, 'b'));
  }
  void TearDown() override {
    dropConsole();
    if (site_) {
      EXPECT_EQ(site_->stop(), 0) << site_->output();
    }
    site_.reset();
    if (mounted_) ::umount2(machine_->driveC().c_str(), MNT_DETACH);
    machine_.reset();
  }

  std::unique_ptr<SiteMachine> machine_;
  std::unique_ptr<SiteProcess> site_;
  PackageFolder package_;
  bool mounted_ = false;
};

TEST_F(FullDownloadFolder, TheConsoleAsksForNoSetupAndSaysWhichFileFailed) {
  ASSERT_EQ(console().usePackage(package_.path()), 0);

  ASSERT_TRUE(console().push(site_->port())) << site_->output();

  EXPECT_TRUE(console().received(brisvane::kMsgFileNotWritten));
  EXPECT_EQ(console().fileNotWritten(), "big.dat");
  for (const HostMessage& message : console().messages()) {
    EXPECT_FALSE(message.message >= brisvane::kMsgUpdateStateFirst && message.message <= brisvane::kMsgUpdateStateLast)
        << message;
  }
  dropConsole();
  EXPECT_TRUE(site_->waitForLine("site: connection closed"));
  EXPECT_EQ(readTree(machine_->installedFolder()), productV1Files());
  EXPECT_EQ(machine_->installedVersion(), kProductV1Version);
  EXPECT_FALSE(machine_->hasDownloadFolder());
}

TEST_F(FullDownloadFolder, TheSiteRefusesSetupOnAPackageThatDidNotArriveWhole) {
  WirePeer peer(site_->port());
  peer.send(brisvane::kPacketTransactionBegin);
  sendPackageFiles(peer, package_.path());
  peer.send(brisvane::kPacketSessionEnd);
  peer.send(brisvane::kPacketSetupRequest);

  EXPECT_EQ(firstStateAnswer(peer), brisvane::kStateSetupFailed);
  EXPECT_TRUE(site_->waitForLine("site: setup request refused: big.dat did not arrive whole")) << site_->output();
  EXPECT_EQ(readTree(machine_->installedFolder()), productV1Files());
  EXPECT_FALSE(hostExists(machine_->backupFolder()));
}

}  // namespace
}  // namespace testsupport
