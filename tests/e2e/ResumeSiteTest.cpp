// A site's resume store, faced by consoles played at the packet level: a push of a
// package broken off and pushed again (on the same site, or after the site stopped
// or was killed) is told what the site holds and sends only the rest; nothing of
// the store feeds another package, nor a piece that no longer matches.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Extension.h"
#include "protocol/UpdatePackets.h"
#include "tests/e2e/PieceWire.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using testsupport::PrintTo;

constexpr std::size_t kPiece = 64 * 1024;

// Three pieces and a bit, and a file of one piece.
std::vector<PieceFile> package() {
  return {{"pieces.dat", pieceContent(3 * kPiece + 100), kPiece}, {"small.txt", pieceContent(5000, 3), kPiece}};
}

class ResumeSite : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = machine_.startSite();
    ASSERT_NE(site_, nullptr);
  }
  void TearDown() override {
    peer_.reset();
    if (site_) {
      EXPECT_EQ(site_->stop(), 0) << site_->output();
    }
  }

  // A console connects, takes the extension up naming `manifest`, sends the lists
  // and asks what the site holds: the site's answer (124), none when it gave none.
  // One that comes while another is served is accepted only once it has opened.
  std::optional<WirePacket> connectAndAsk(const std::vector<PieceFile>& files, const std::string& manifest,
                                          bool served = true) {
    peer_ = std::make_unique<WirePeer>(site_->port());
    if (served) {
      EXPECT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted"));
    }
    peer_->send(brisvane::kPacketVersionRequest);
    const auto version = peer_->receive();
    EXPECT_TRUE(version && version->type == brisvane::kPacketVersionReply);
    peer_->send(brisvane::kPacketTransactionBegin, WirePeer::infoWith({{"EXTENSION", "1"}, {"MANIFEST", manifest}}));
    const auto ack = peer_->receive();
    EXPECT_TRUE(ack && ack->type == brisvane::kPacketTransactionAck);
    EXPECT_EQ(ack ? ack->property("MANIFEST") : std::nullopt, manifest);  // the site resumes
    for (const auto& file : files) peer_->send(brisvane::kPacketPieceList, file.listInfo());
    peer_->send(brisvane::kPacketHeldQuestion, WirePeer::infoWith({{"MANIFEST", manifest}}));
    auto held = peer_->receive();
    while (held && held->type == brisvane::kPacketFileAck) held = peer_->receive();
    if (!held || held->type != brisvane::kPacketHeld) return std::nullopt;
    EXPECT_EQ(held->property("MANIFEST"), manifest);
    return held;
  }

  void sendPiece(const PieceFile& file, std::size_t index) const {
    peer_->send(brisvane::kPacketPiece,
                WirePeer::infoWith({{"FILENAME", file.name}, {"OFFSET", std::to_string(index * file.pieceSize)}}),
                file.piece(index));
  }

  // Once the site answers a version request, it has taken every packet before it.
  void roundTrip() const {
    peer_->send(brisvane::kPacketVersionRequest);
    const auto answer = peer_->receive();
    EXPECT_TRUE(answer && answer->type == brisvane::kPacketVersionReply);
  }

  // The link breaks: the site sees the connection end.
  void breakOff() {
    peer_.reset();
    EXPECT_TRUE(site_->waitForLine("site: connection closed")) << site_->output();
  }

  // Ends the package session: the acknowledgements that came, up to the site's 203.
  std::vector<std::string> endPackage() const {
    peer_->send(brisvane::kPacketSessionEnd);
    std::vector<std::string> acknowledged;
    for (auto packet = peer_->receive(); packet; packet = peer_->receive()) {
      if (packet->type == brisvane::kPacketSessionEndAck) return acknowledged;
      EXPECT_EQ(packet->type, brisvane::kPacketFileAck);
      acknowledged.push_back(packet->property("SUCCESS").value_or(""));
    }
    ADD_FAILURE() << "no end of the package session";
    return acknowledged;
  }

  [[nodiscard]] std::string storedFile(const std::string& manifest, const std::string& name) const {
    return machine_.driveC() + "/SITE_RESUME/" + manifest + "/" + name;
  }

  SiteMachine machine_;
  std::unique_ptr<SiteProcess> site_;
  std::unique_ptr<WirePeer> peer_;
};

enum class Between { Nothing, SiteStopped, SiteKilled };

struct BreakRow {
  const char* name;
  Between between;
};

class ResumeAfterABreak : public ResumeSite, public ::testing::WithParamInterface<BreakRow> {};

// Two pieces came before the break: the console that comes back with the same
// package is told so, sends the rest alone, and the site has the exact files.
TEST_P(ResumeAfterABreak, SendsOnlyWhatTheSiteDoesNotHold) {
  const auto files = package();
  const std::string manifest = manifestOf(files);
  const auto first = connectAndAsk(files, manifest);
  ASSERT_TRUE(first.has_value()) << site_->output();
  EXPECT_EQ(first->property("HELD"), "");
  sendPiece(files[0], 0);
  sendPiece(files[0], 1);
  // The break comes once both are in; a piece cut short by it would be sent again.
  roundTrip();
  breakOff();
  if (GetParam().between != Between::Nothing) {
    if (GetParam().between == Between::SiteKilled) {
      ::kill(site_->pid(), SIGKILL);
      site_->waitForExit();
    } else {
      EXPECT_EQ(site_->stop(), 0);
    }
    site_ = machine_.startSite();
    ASSERT_NE(site_, nullptr);
  }

  const auto second = connectAndAsk(files, manifest);
  ASSERT_TRUE(second.has_value()) << site_->output();
  EXPECT_EQ(second->property("HELD"), "0:0-1");
  sendPiece(files[0], 2);
  sendPiece(files[0], 3);
  sendPiece(files[1], 0);
  const std::vector<std::string> expectedAcks = {"pieces.dat", "small.txt"};
  EXPECT_EQ(endPackage(), expectedAcks);
  EXPECT_TRUE(readHostFile(machine_.downloadFolder() + "/pieces.dat") == files[0].content);
  EXPECT_TRUE(readHostFile(machine_.downloadFolder() + "/small.txt") == files[1].content);
  EXPECT_FALSE(hostExists(machine_.driveC() + "/SITE_RESUME/" + manifest));  // it became the download
}

INSTANTIATE_TEST_SUITE_P(Breaks, ResumeAfterABreak,
                         ::testing::Values(BreakRow{"sameSite", Between::Nothing},
                                           BreakRow{"siteStopped", Between::SiteStopped},
                                           BreakRow{"siteKilled", Between::SiteKilled}),
                         RowName());

// What a site keeps is for the same package alone: another that holds the very
// same file is told of nothing held.
TEST_F(ResumeSite, NeverFeedsAnotherPackage) {
  const auto files = package();
  const std::string manifest = manifestOf(files);
  ASSERT_TRUE(connectAndAsk(files, manifest).has_value());
  sendPiece(files[0], 0);
  sendPiece(files[0], 1);
  roundTrip();
  breakOff();

  const std::vector<PieceFile> other = {files[0]};
  const auto held = connectAndAsk(other, manifestOf(other));
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->property("HELD"), "");
}

// A stored piece changed on the disk since it was checked (a power cut, a bad
// sector) no longer counts: it is sent again, the others are not.
TEST_F(ResumeSite, AStoredPieceThatNoLongerMatchesIsNotHeld) {
  const auto files = package();
  const std::string manifest = manifestOf(files);
  ASSERT_TRUE(connectAndAsk(files, manifest).has_value());
  sendPiece(files[0], 0);
  sendPiece(files[0], 1);
  sendPiece(files[0], 2);
  roundTrip();
  breakOff();
  std::string stored = readHostFile(storedFile(manifest, "pieces.dat")).value_or("");
  ASSERT_EQ(stored.size(), files[0].content.size());
  stored[kPiece + 10] = static_cast<char>(stored[kPiece + 10] ^ 0x01);
  writeHostFile(storedFile(manifest, "pieces.dat"), stored);

  const auto held = connectAndAsk(files, manifest);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->property("HELD"), "0:0-0,2-2");
}

// A console that names one package and lists another is told of nothing held, and
// nothing it sends is installed.
TEST_F(ResumeSite, ListsThatAreNotTheNamedPackageGetNothingAndInstallNothing) {
  const auto files = package();
  const std::string manifest = manifestOf(files);
  ASSERT_TRUE(connectAndAsk(files, manifest).has_value());
  sendPiece(files[0], 0);
  roundTrip();
  breakOff();

  const std::vector<PieceFile> other = {files[0]};
  const auto held = connectAndAsk(other, manifest);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->property("HELD"), "");
  for (std::size_t i = 0; i < other[0].pieces(); ++i) sendPiece(other[0], i);
  (void)endPackage();
  peer_->send(brisvane::kPacketSetupRequest);
  const auto refused = peer_->receive();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->type, brisvane::kStateSetupFailed);
}

// The console being served is gone without a word (its host lost power mid-piece)
// while the site still waits for the rest of that piece. The same push, back from
// another console, takes the session over at once: the old connection ends with
// its half piece unread, and the new console finishes the package.
TEST_F(ResumeSite, AConsoleOfTheSamePackageTakesAHalfOpenSessionOver) {
  const auto files = package();
  const std::string manifest = manifestOf(files);
  ASSERT_TRUE(connectAndAsk(files, manifest).has_value());
  sendPiece(files[0], 0);
  roundTrip();
  // Half of the next piece: the site is left inside its read.
  const std::string info =
      WirePeer::infoWith({{"FILENAME", files[0].name}, {"OFFSET", std::to_string(kPiece)}});
  peer_->sendHeader(brisvane::kPacketPiece, static_cast<std::int32_t>(info.size()), static_cast<std::int32_t>(kPiece));
  peer_->sendBytes(info + files[0].piece(1).substr(0, kPiece / 2));
  std::unique_ptr<WirePeer> old = std::move(peer_);

  const auto held = connectAndAsk(files, manifest, false);
  ASSERT_TRUE(held.has_value()) << site_->output();
  EXPECT_TRUE(site_->waitForLine("took the session over")) << site_->output();
  EXPECT_EQ(held->property("HELD"), "0:0-0");  // never the half piece
  // Ended with its half piece unread: the site reads nothing more of it.
  EXPECT_TRUE(old->closedBySite());
  for (std::size_t i = 1; i < files[0].pieces(); ++i) sendPiece(files[0], i);
  sendPiece(files[1], 0);
  const std::vector<std::string> expectedAcks = {"pieces.dat", "small.txt"};
  EXPECT_EQ(endPackage(), expectedAcks);
  EXPECT_TRUE(readHostFile(machine_.downloadFolder() + "/pieces.dat") == files[0].content);
}

// A console of another package, or one that speaks only the original protocol,
// is turned away as busy once it has said what it opens, and the session goes on.
TEST_F(ResumeSite, AnyOtherConsoleIsTurnedAwayAsBusy) {
  const auto files = package();
  const std::string manifest = manifestOf(files);
  ASSERT_TRUE(connectAndAsk(files, manifest).has_value());
  const std::vector<PieceFile> other = {files[1]};
  for (const std::string& opening :
       {WirePeer::infoWith({{"EXTENSION", "1"}, {"MANIFEST", manifestOf(other)}}), std::string()}) {
    WirePeer newcomer(site_->port());
    newcomer.send(brisvane::kPacketVersionRequest);
    const auto version = newcomer.receive();
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->type, brisvane::kPacketVersionReply);
    EXPECT_EQ(version->property("BUSY"), "1");  // what a probe of the version learns
    EXPECT_TRUE(version->property("VERSION").has_value());
    newcomer.send(brisvane::kPacketTransactionBegin, opening);
    const auto busy = newcomer.receive();
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(busy->type, brisvane::kPacketBusy);
    EXPECT_TRUE(newcomer.closedBySite());
    EXPECT_TRUE(site_->waitForLine("refused: busy with another console"));
  }
  for (std::size_t i = 0; i < files[0].pieces(); ++i) sendPiece(files[0], i);
  sendPiece(files[1], 0);
  EXPECT_EQ(endPackage().size(), 2u);
}

// A console held while another was served is served itself when that session has
// ended before it opened, whatever it pushes.
TEST_F(ResumeSite, ANewcomerIsServedWhenTheSessionItWaitedOnHasEnded) {
  const auto files = package();
  ASSERT_TRUE(connectAndAsk(files, manifestOf(files)).has_value());
  WirePeer newcomer(site_->port());
  newcomer.send(brisvane::kPacketVersionRequest);
  const auto version = newcomer.receive();
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->property("BUSY"), "1");
  breakOff();
  newcomer.send(brisvane::kPacketTransactionBegin);
  const auto ack = newcomer.receive();
  ASSERT_TRUE(ack.has_value()) << site_->output();
  EXPECT_EQ(ack->type, brisvane::kPacketTransactionAck);
  EXPECT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted"));
  EXPECT_FALSE(site_->output().find("took the session over") != std::string::npos);
}

// The console's status probe asks only the version: it learns that the site is busy.
TEST_F(ResumeSite, AStatusProbeOfASiteServingAResumablePushSaysBusy) {
  const auto files = package();
  ASSERT_TRUE(connectAndAsk(files, manifestOf(files)).has_value());
  const auto status = machine_.brisvane({"console", "status", "--site", "127.0.0.1:" + std::to_string(site_->port())});
  EXPECT_NE(status.exitCode, 0);
  EXPECT_NE(status.err.find("busy with another console"), std::string::npos) << status.out << status.err;
}

// A newcomer that says nothing is not held for ever: it is turned away as busy,
// and the one after it is held in its turn.
TEST_F(ResumeSite, ANewcomerThatSaysSomethingElseIsTurnedAway) {
  const auto files = package();
  ASSERT_TRUE(connectAndAsk(files, manifestOf(files)).has_value());
  WirePeer newcomer(site_->port());
  newcomer.send(brisvane::kPacketSetupRequest);
  const auto busy = newcomer.receive();
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->type, brisvane::kPacketBusy);
  WirePeer next(site_->port());
  next.send(brisvane::kPacketVersionRequest);
  const auto version = next.receive();
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->type, brisvane::kPacketVersionReply);
}

}  // namespace
}  // namespace testsupport
