// A site faced with packets no console of the library sends: unknown types, file
// names that reach out of the download folder, lengths no site should allocate.

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <set>
#include <string>

#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;

// Every entry of the site's machine root but its registry and windows, the state
// that a packet could change.
std::set<std::string> entriesOf(const std::string& root) {
  std::set<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (relative.starts_with("registry.db") || relative.starts_with("windows") || relative.starts_with("work")) {
      continue;
    }
    entries.insert(relative);
  }
  return entries;
}

// One site for the suite, on a machine of its own; each case leaves it as it found it.
class HostilePeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startSuiteSite(machine_, site_); }
  static void TearDownTestSuite() { stopSuiteSite(machine_, site_); }
  void SetUp() override {
    ASSERT_NE(site_, nullptr);
    fs::create_directories(machine_->driveC());
    before_ = entriesOf(machine_->root());
  }
  void TearDown() override {
    if (hostExists(machine_->downloadFolder())) removeTree(machine_->downloadFolder());
  }

  // Ends a peer's connection and waits until the site has seen it go: by then it has
  // handled every packet that the peer sent.
  static void hangUp(std::unique_ptr<WirePeer>& peer) {
    peer.reset();
    EXPECT_TRUE(site_->waitForLine("site: connection closed")) << site_->output();
  }

  // Sends a good file and ends the package session, and expects the site's answers
  // to be exactly the good file's acknowledgement and then the session's end: no
  // answer to anything sent before.
  static void expectOnlyTheGoodFileAcknowledged(const WirePeer& peer) {
    peer.sendFile("good.txt", "good");
    peer.send(202);
    const auto first = peer.receive();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->type, 103);
    EXPECT_EQ(first->property("SUCCESS"), "good.txt");
    const auto second = peer.receive();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->type, 203);
  }

  // What the case added to the site's machine.
  [[nodiscard]] std::set<std::string> added() const {
    std::set<std::string> now = entriesOf(machine_->root());
    for (const auto& entry : before_) now.erase(entry);
    return now;
  }

  static inline std::unique_ptr<SiteMachine> machine_;
  static inline std::unique_ptr<SiteProcess> site_;

 private:
  std::set<std::string> before_;
};

const std::set<std::string> kOnlyTheGoodFile = {"drives/c/TmpDown", "drives/c/TmpDown/good.txt"};

struct TypeRow {
  const char* name;
  std::int32_t type;
};

class IgnoredPacket : public HostilePeer, public ::testing::WithParamInterface<TypeRow> {};

TEST_P(IgnoredPacket, ChangesNothingAndTheConversationGoesOn) {
  auto peer = std::make_unique<WirePeer>(site_->port());
  ASSERT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted"));
  peer->send(GetParam().type, WirePeer::infoWith("FILENAME", "unknown.txt"), "what is this");

  expectOnlyTheGoodFileAcknowledged(*peer);
  EXPECT_EQ(added(), kOnlyTheGoodFile);
  // A session that installed nothing leaves nothing behind.
  hangUp(peer);
  EXPECT_TRUE(added().empty());
}

INSTANTIATE_TEST_SUITE_P(Types, IgnoredPacket,
                         ::testing::Values(TypeRow{"unknown150", 150}, TypeRow{"unused107", 107},
                                           TypeRow{"belowTheRange", 99}, TypeRow{"negative", -5},
                                           TypeRow{"farAbove", 1 << 24}),
                         RowName());

struct NameRow {
  const char* name;
  const char* fileName;
};

class BadFileName : public HostilePeer, public ::testing::WithParamInterface<NameRow> {};

TEST_P(BadFileName, WritesNothingAndGetsNoAcknowledgement) {
  auto peer = std::make_unique<WirePeer>(site_->port());
  ASSERT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted"));
  peer->sendFile(GetParam().fileName, "evil");

  expectOnlyTheGoodFileAcknowledged(*peer);
  EXPECT_EQ(added(), kOnlyTheGoodFile);
  // A session that installed nothing leaves nothing behind.
  hangUp(peer);
  EXPECT_TRUE(added().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, BadFileName,
                         ::testing::Values(NameRow{"parentFolder", "..\\x"}, NameRow{"slash", "a/b"},
                                           NameRow{"driveRelative", "C:x"}, NameRow{"rooted", "\\x"},
                                           NameRow{"parentOnly", ".."}, NameRow{"empty", ""}),
                         RowName());

TEST_F(HostilePeer, AFilePacketWithoutANameWritesNothing) {
  auto peer = std::make_unique<WirePeer>(site_->port());
  ASSERT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted"));
  peer->send(102, WirePeer::infoWith("SUCCESS", "x.txt"), "no name");

  expectOnlyTheGoodFileAcknowledged(*peer);
  EXPECT_EQ(added(), kOnlyTheGoodFile);
  // A session that installed nothing leaves nothing behind.
  hangUp(peer);
  EXPECT_TRUE(added().empty());
}

struct HeaderRow {
  const char* name;
  std::int32_t infoLength;
  std::int32_t dataLength;
};

class RefusedHeader : public HostilePeer, public ::testing::WithParamInterface<HeaderRow> {};

TEST_P(RefusedHeader, EndsTheConnectionBeforeAnythingIsWrittenAndTheSiteServesTheNext) {
  auto peer = std::make_unique<WirePeer>(site_->port());
  ASSERT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted"));
  peer->sendHeader(102, GetParam().infoLength, GetParam().dataLength);

  EXPECT_TRUE(peer->closedBySite());
  hangUp(peer);
  EXPECT_TRUE(added().empty());

  auto next = std::make_unique<WirePeer>(site_->port());
  next->send(100);
  const auto reply = next->receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type, 101);
  EXPECT_EQ(reply->property("VERSION"), "NOT");
  hangUp(next);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RefusedHeader,
                         ::testing::Values(HeaderRow{"dataBeyondTheLimit", 20, 0x7FFFFFFF},
                                           HeaderRow{"negativeData", 20, -1},
                                           HeaderRow{"negativeInfo", -20, 4},
                                           HeaderRow{"infoBeyondTheLimit", (1 << 20) + 1, 4}),
                         RowName());

}  // namespace
}  // namespace testsupport
