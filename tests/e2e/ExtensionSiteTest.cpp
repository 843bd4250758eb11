// A site's side of the negotiated extension, faced by consoles played at the packet
// level: one that speaks only the original protocol, and extended ones that take
// the offer up and then send pieces, some of them bad or missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "parse/Parse.h"
#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "protocol/UpdatePackets.h"
#include "protocol/WireLimits.h"
#include "signing/Sha256.h"
#include "tests/e2e/PieceWire.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPiece = 64 * 1024;

// Two and a half pieces, no two alike.
std::string pieceContent() { return testsupport::pieceContent(2 * kPiece + kPiece / 2); }

std::string pieceListInfo(const std::string& name, const std::string& content) {
  return PieceFile{name, content, kPiece}.listInfo();
}

class ExtensionSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startSuiteSite(machine_, site_); }
  static void TearDownTestSuite() { stopSuiteSite(machine_, site_); }
  void SetUp() override {
    ASSERT_NE(site_, nullptr);
    peer_ = std::make_unique<WirePeer>(site_->port());
    ASSERT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted"));
  }
  void TearDown() override {
    peer_.reset();
    EXPECT_TRUE(site_->waitForLine("site: connection closed")) << site_->output();
  }

  [[nodiscard]] const WirePeer& peer() const { return *peer_; }

  // The version exchange and the transaction's opening, taking the offer up or not;
  // returns the site's acknowledgement.
  [[nodiscard]] WirePacket open(bool takeUp) const {
    return openWith(takeUp ? WirePeer::infoWith({{"EXTENSION", "1"}}) : std::string());
  }
  // The same with the opening's own info block.
  [[nodiscard]] WirePacket openWith(const std::string& opening) const {
    peer().send(brisvane::kPacketVersionRequest);
    const auto version = peer().receive();
    EXPECT_TRUE(version && version->type == brisvane::kPacketVersionReply);
    EXPECT_EQ(version ? version->property("EXTENSION") : std::nullopt, "1");
    // Its limit for a file in pieces, told before anything is sent: the default data block limit.
    EXPECT_EQ(version ? version->property("MAXFILE") : std::nullopt, std::to_string(brisvane::kDefaultMaxDataBytes));
    EXPECT_EQ(version ? version->property("DELTA") : std::nullopt, "2");
    peer().send(brisvane::kPacketTransactionBegin, opening);
    const auto ack = peer().receive();
    EXPECT_TRUE(ack && ack->type == brisvane::kPacketTransactionAck);
    return ack.value_or(WirePacket{});
  }

  void sendPiece(const std::string& name, const std::string& content, std::size_t offset, bool spoil = false) const {
    std::string bytes = content.substr(offset, kPiece);
    if (spoil) bytes[bytes.size() / 2] ^= 0x10;
    peer().send(brisvane::kPacketPiece, WirePeer::infoWith({{"FILENAME", name}, {"OFFSET", std::to_string(offset)}}), bytes);
  }

  // Ends the package session, whose answer must be its plain end, and finds the
  // file downloaded exactly.
  void endsWithFile(const std::string& name, const std::string& content) const {
    peer().send(brisvane::kPacketSessionEnd);
    const auto end = peer().receive();
    ASSERT_TRUE(end.has_value()) << site_->output();
    EXPECT_EQ(end->type, brisvane::kPacketSessionEndAck);
    EXPECT_TRUE(downloaded(name) == content);
  }

  [[nodiscard]] static std::string downloaded(const std::string& name) {
    return readHostFile(machine_->downloadFolder() + "/" + name).value_or("");
  }

  static inline std::unique_ptr<SiteMachine> machine_;
  static inline std::unique_ptr<SiteProcess> site_;

 private:
  std::unique_ptr<WirePeer> peer_;
};

// A original console reads VERSION and nothing else of the offer, opens without
// taking it up and gets the original blockless acknowledgement; pieces it might
// send then are not the conversation's and are ignored.
TEST_F(ExtensionSite, AnOriginalConsoleGetsTheOriginalConversation) {
  const WirePacket ack = open(false);
  EXPECT_TRUE(ack.info.empty());
  EXPECT_TRUE(ack.data.empty());

  const std::string content = pieceContent();
  peer().send(brisvane::kPacketPieceList, pieceListInfo("pieces.dat", content));
  sendPiece("pieces.dat", content, 0);
  peer().sendFile("good.txt", "good");
  peer().send(brisvane::kPacketSessionEnd);
  const auto first = peer().receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->type, brisvane::kPacketFileAck);
  EXPECT_EQ(first->property("SUCCESS"), "good.txt");
  const auto second = peer().receive();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->type, brisvane::kPacketSessionEndAck);
  EXPECT_FALSE(hostExists(machine_->downloadFolder() + "/pieces.dat"));
}

// A bad piece is asked for again at once, a missing one at the package's end, and
// the session's end is answered only once the file is whole and acknowledged.
TEST_F(ExtensionSite, AsksForABadAndAMissingPieceAndKeepsTheExactFile) {
  const WirePacket ack = open(true);
  EXPECT_EQ(ack.property("EXTENSION"), "1");
  EXPECT_FALSE(ack.property("MANIFEST").has_value());  // a console that named no package gets no resume
  const std::string content = pieceContent();
  peer().send(brisvane::kPacketPieceList, pieceListInfo("pieces.dat", content));
  sendPiece("pieces.dat", content, 0);
  sendPiece("pieces.dat", content, kPiece, true);  // spoilt in flight
  // The last piece never comes.
  peer().send(brisvane::kPacketSessionEnd);

  std::vector<std::string> asked;
  std::vector<std::int32_t> answers;
  for (;;) {
    const auto packet = peer().receive();
    ASSERT_TRUE(packet.has_value()) << site_->output();
    answers.push_back(packet->type);
    if (packet->type == brisvane::kPacketPieceRequest) {
      EXPECT_EQ(packet->property("FILENAME"), "pieces.dat");
      const std::string offset = packet->property("OFFSET").value_or("");
      asked.push_back(offset);
      sendPiece("pieces.dat", content, std::stoul(offset));
    } else if (packet->type == brisvane::kPacketSessionEndAck) {
      break;
    }
  }
  // First the bad piece; at the end only the one never sent, since the bad one's
  // copy is on its way: no piece is asked for twice at once.
  const std::vector<std::string> expectedAsked = {std::to_string(kPiece), std::to_string(2 * kPiece)};
  EXPECT_EQ(asked, expectedAsked);
  const std::vector<std::int32_t> expectedAnswers = {122, 122, 103, 203};
  EXPECT_EQ(answers, expectedAnswers);
  EXPECT_TRUE(downloaded("pieces.dat") == content);
  EXPECT_TRUE(site_->waitForLine("piece at 65536 of pieces.dat did not match its digest, asked for again"));
}

// A spoilt copy of a piece already in never lands over it, and a spoilt or short one
// is asked for again; the file ends exact.
TEST_F(ExtensionSite, ACopyThatDoesNotMatchNeverSpoilsWhatIsIn) {
  (void)open(true);
  const std::string content = pieceContent();
  peer().send(brisvane::kPacketPieceList, pieceListInfo("pieces.dat", content));
  sendPiece("pieces.dat", content, 0);
  sendPiece("pieces.dat", content, 0, true);  // an unasked spoilt copy of a piece in
  peer().send(brisvane::kPacketPiece, WirePeer::infoWith({{"FILENAME", "pieces.dat"}, {"OFFSET", std::to_string(kPiece)}}),
              content.substr(kPiece, kPiece - 1));  // one byte short
  sendPiece("pieces.dat", content, 2 * kPiece, true);
  std::vector<std::string> asked;
  for (;;) {
    const auto packet = peer().receive();
    ASSERT_TRUE(packet.has_value()) << site_->output();
    if (packet->type == brisvane::kPacketFileAck) break;
    ASSERT_EQ(packet->type, brisvane::kPacketPieceRequest);
    const std::string offset = packet->property("OFFSET").value_or("");
    asked.push_back(offset);
    sendPiece("pieces.dat", content, std::stoul(offset));
  }
  const std::vector<std::string> expectedAsked = {std::to_string(kPiece), std::to_string(2 * kPiece)};
  EXPECT_EQ(asked, expectedAsked);
  endsWithFile("pieces.dat", content);
}

// Many pieces sent at once, some spoilt, the last among them: each bad one is asked
// for again in the order they came, and the file's acknowledgement and the session's
// end come after every copy, in that order.
TEST_F(ExtensionSite, BadPiecesAmongManyAreAskedAgainInOrderBeforeTheEnd) {
  (void)open(true);
  constexpr std::size_t kPieces = 40;
  const std::string content = testsupport::pieceContent(kPieces * kPiece);
  const std::vector<std::size_t> spoilt = {3, 4, 17, kPieces - 1};
  peer().send(brisvane::kPacketPieceList, pieceListInfo("many.dat", content));
  for (std::size_t piece = 0; piece < kPieces; ++piece) {
    const bool spoil = std::find(spoilt.begin(), spoilt.end(), piece) != spoilt.end();
    sendPiece("many.dat", content, piece * kPiece, spoil);
  }
  peer().send(brisvane::kPacketSessionEnd);
  std::vector<std::string> asked;
  std::vector<std::int32_t> answers;
  for (;;) {
    const auto packet = peer().receive();
    ASSERT_TRUE(packet.has_value()) << site_->output();
    answers.push_back(packet->type);
    if (packet->type == brisvane::kPacketSessionEndAck) break;
    if (packet->type == brisvane::kPacketPieceRequest) {
      const std::string offset = packet->property("OFFSET").value_or("");
      asked.push_back(offset);
      sendPiece("many.dat", content, std::stoul(offset));
    }
  }
  std::vector<std::string> expectedAsked;
  for (const std::size_t piece : spoilt) expectedAsked.push_back(std::to_string(piece * kPiece));
  EXPECT_EQ(asked, expectedAsked);
  const std::vector<std::int32_t> expectedAnswers = {122, 122, 122, 122, 103, 203};
  EXPECT_EQ(answers, expectedAnswers);
  EXPECT_TRUE(downloaded("many.dat") == content);
}

// Pieces longer than a block the site holds in memory (a console may cut any file
// into pieces of up to 64 MiB) come whole, one of them spoilt and sent again.
TEST_F(ExtensionSite, PiecesLongerThanAnInfoBlockArriveExact) {
  (void)open(true);
  constexpr std::size_t kLong = 2u << 20;
  const std::string content = testsupport::pieceContent(2 * kLong + 12345);
  peer().send(brisvane::kPacketPieceList, PieceFile{"long.dat", content, kLong}.listInfo());
  for (std::size_t offset = 0; offset < content.size(); offset += kLong) {
    std::string bytes = content.substr(offset, kLong);
    if (offset == kLong) bytes[7] ^= 0x01;
    peer().send(brisvane::kPacketPiece, WirePeer::infoWith({{"FILENAME", "long.dat"}, {"OFFSET", std::to_string(offset)}}),
                bytes);
  }
  const auto asked = peer().receive();
  ASSERT_TRUE(asked.has_value()) << site_->output();
  ASSERT_EQ(asked->type, brisvane::kPacketPieceRequest);
  EXPECT_EQ(asked->property("OFFSET"), std::to_string(kLong));
  peer().send(brisvane::kPacketPiece, WirePeer::infoWith({{"FILENAME", "long.dat"}, {"OFFSET", std::to_string(kLong)}}),
              content.substr(kLong, kLong));
  const auto ack = peer().receive();
  ASSERT_TRUE(ack.has_value()) << site_->output();
  EXPECT_EQ(ack->type, brisvane::kPacketFileAck);
  endsWithFile("long.dat", content);
}

// A piece that never comes good gives its file up: it is not acknowledged, nothing
// of it stays, and the setup request is refused.
TEST_F(ExtensionSite, AFileWhosePieceNeverMatchesIsGivenUpAndNothingIsInstalled) {
  (void)open(true);
  const std::string content = pieceContent();
  peer().send(brisvane::kPacketPieceList, pieceListInfo("pieces.dat", content));
  sendPiece("pieces.dat", content, 0, true);
  int requests = 0;
  for (;;) {
    const auto packet = peer().receive();
    ASSERT_TRUE(packet.has_value());
    ASSERT_EQ(packet->type, brisvane::kPacketPieceRequest);
    ++requests;
    sendPiece("pieces.dat", content, 0, true);
    if (requests == brisvane::kMaxPieceRequests) break;
  }
  peer().send(brisvane::kPacketSessionEnd);
  const auto end = peer().receive();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->type, brisvane::kPacketSessionEndAck);  // no 103, no further request
  EXPECT_FALSE(hostExists(machine_->downloadFolder() + "/pieces.dat"));
  peer().send(brisvane::kPacketSetupRequest);
  const auto refused = peer().receive();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->type, brisvane::kStateSetupFailed);
}

// A request the console never answers is asked again once the site has waited a
// quarter of its idle limit (at least a second), long before it would drop the
// console for the silence.
TEST(ExtensionSiteAlone, AsksAgainForAPieceThatNeverComes) {
  SiteMachine machine;
  auto site = machine.startSite({"--idle-limit", "6"});
  ASSERT_NE(site, nullptr);
  {
    WirePeer peer(site->port());
    peer.send(brisvane::kPacketVersionRequest);
    ASSERT_TRUE(peer.receive().has_value());
    peer.send(brisvane::kPacketTransactionBegin, WirePeer::infoWith({{"EXTENSION", "1"}}));
    ASSERT_TRUE(peer.receive().has_value());
    const std::string content = pieceContent();
    peer.send(brisvane::kPacketPieceList, pieceListInfo("pieces.dat", content));
    peer.send(brisvane::kPacketPiece, WirePeer::infoWith({{"FILENAME", "pieces.dat"}, {"OFFSET", "0"}}),
              content.substr(0, kPiece));
    peer.send(brisvane::kPacketSessionEnd);
    std::vector<std::string> asked;
    while (asked.size() < 4) {
      const auto packet = peer.receive();
      ASSERT_TRUE(packet.has_value()) << site->output();
      ASSERT_EQ(packet->type, brisvane::kPacketPieceRequest);
      asked.push_back(packet->property("OFFSET").value_or(""));
    }
    // Both missing pieces at once, then both again: nothing is left waiting.
    const std::vector<std::string> expected = {std::to_string(kPiece), std::to_string(2 * kPiece),
                                               std::to_string(kPiece), std::to_string(2 * kPiece)};
    EXPECT_EQ(asked, expected);
  }
  EXPECT_EQ(site->stop(), 0);
}

// Deltas are confirmed only beside the extension, and only to a console that took
// both up; a console that did not gets no answer to a query, and the conversation
// it knows goes on.
struct TakeUpRow {
  const char* name;
  std::vector<std::pair<std::string, std::string>> opening;
  bool extension;     // the acknowledgement confirms the extension
  const char* delta;  // and deltas at this revision, or none
};

class DeltaTakeUp : public ExtensionSite, public ::testing::WithParamInterface<TakeUpRow> {};

TEST_P(DeltaTakeUp, IsConfirmedOnlyBesideTheExtension) {
  const TakeUpRow& row = GetParam();
  const WirePacket ack = openWith(row.opening.empty() ? std::string() : WirePeer::infoWith(row.opening));
  EXPECT_EQ(ack.property("EXTENSION").has_value(), row.extension);
  EXPECT_EQ(ack.property("DELTA"), row.delta ? std::optional<std::string>(row.delta) : std::nullopt);
  const std::string line = std::string(64, '0') + " 4 good.txt\n";
  peer().send(brisvane::kPacketFileQuery, WirePeer::infoWith({{"SIGNATURES", "1"}}), line);
  peer().send(brisvane::kPacketSessionEnd);
  const auto answer = peer().receive();
  ASSERT_TRUE(answer.has_value());
  if (row.delta) {
    EXPECT_EQ(answer->type, brisvane::kPacketFileAnswer);
    EXPECT_EQ(answer->property("ANSWER"), "NONE");
  } else {
    EXPECT_EQ(answer->type, brisvane::kPacketSessionEndAck);
  }
}

// A console may send its query straight after its 200, without waiting for the 201:
// the site answers it once it has acknowledged the 200.
TEST_F(ExtensionSite, AnswersAQueryThatCameBeforeItsAcknowledgement) {
  peer().send(brisvane::kPacketVersionRequest);
  const auto version = peer().receive();
  ASSERT_TRUE(version.has_value());
  const std::string line = std::string(64, '0') + " 4 good.txt\n";
  peer().send(brisvane::kPacketTransactionBegin, WirePeer::infoWith({{"EXTENSION", "1"}, {"DELTA", "2"}}));
  peer().send(brisvane::kPacketFileQuery, WirePeer::infoWith({{"SIGNATURES", "1"}}), line);
  const auto ack = peer().receive();
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->type, brisvane::kPacketTransactionAck);
  EXPECT_EQ(ack->property("DELTA"), "2");
  const auto answer = peer().receive();
  ASSERT_TRUE(answer.has_value()) << site_->output();
  EXPECT_EQ(answer->type, brisvane::kPacketFileAnswer);
  EXPECT_EQ(answer->property("FILENAME"), "good.txt");
  EXPECT_EQ(answer->property("ANSWER"), "NONE");
}

// A compressed piece that does not decompress is a bad piece: asked for again.
TEST_F(ExtensionSite, AsksAgainForACompressedPieceThatIsNoFrame) {
  const WirePacket ack = openWith(WirePeer::infoWith({{"EXTENSION", "1"}, {"DELTA", "1"}}));
  ASSERT_EQ(ack.property("DELTA"), "1");
  const std::string content = pieceContent();
  peer().send(brisvane::kPacketPieceList, pieceListInfo("pieces.dat", content));
  peer().send(brisvane::kPacketCompressedPiece, WirePeer::infoWith({{"FILENAME", "pieces.dat"}, {"OFFSET", "0"}}),
              std::string(4096, '\x28'));
  const auto asked = peer().receive();
  ASSERT_TRUE(asked.has_value()) << site_->output();
  EXPECT_EQ(asked->type, brisvane::kPacketPieceRequest);
  EXPECT_EQ(asked->property("FILENAME"), "pieces.dat");
  EXPECT_EQ(asked->property("OFFSET"), "0");
}

INSTANTIATE_TEST_SUITE_P(Consoles, DeltaTakeUp,
                         ::testing::Values(TakeUpRow{"original", {}, false, nullptr},
                                           TakeUpRow{"extensionOnly", {{"EXTENSION", "1"}}, true, nullptr},
                                           TakeUpRow{"deltaWithoutExtension", {{"DELTA", "1"}}, false, nullptr},
                                           TakeUpRow{"bothAtTheFirstRevision", {{"EXTENSION", "1"}, {"DELTA", "1"}}, true, "1"},
                                           TakeUpRow{"bothAtTheSecond", {{"EXTENSION", "1"}, {"DELTA", "2"}}, true, "2"},
                                           TakeUpRow{"aLaterRevision", {{"EXTENSION", "1"}, {"DELTA", "9"}}, true, "2"},
                                           TakeUpRow{"revisionZero", {{"EXTENSION", "1"}, {"DELTA", "0"}}, true, nullptr}),
                         RowName());

}  // namespace
}  // namespace testsupport
