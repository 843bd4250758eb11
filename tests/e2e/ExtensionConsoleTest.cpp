// A console's side of the negotiated extension, against sites played at the packet
// level: a original site that offers nothing, one that offers the extension but
// does not confirm it, and an extended one that asks for a piece again.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parse/Parse.h"
#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "protocol/UpdatePackets.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RowName.h"
#include "tests/support/ScopedSetting.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

std::optional<WirePacket> receivePacket(const PlainSocket& socket) {
  const std::string header = socket.receiveExactly(12);
  if (header.size() != 12) return std::nullopt;
  const auto fields = headerOf(header);
  WirePacket packet;
  packet.type = fields.type;
  packet.info = socket.receiveExactly(static_cast<std::size_t>(fields.infoLength));
  packet.data = socket.receiveExactly(static_cast<std::size_t>(fields.dataLength));
  return packet;
}

void sendPacket(const PlainSocket& socket, std::int32_t type, const std::string& info = {}) {
  socket.sendAll(headerBytes(type, static_cast<std::int32_t>(info.size())) + info);
}

// The version exchange of a site that offers the extension: the console's 200.
std::optional<WirePacket> offerExtension(const PlainSocket& console) {
  (void)receivePacket(console);  // 100
  sendPacket(console, brisvane::kPacketVersionReply,
             WirePeer::infoWith({{"VERSION", kProductV1Version}, {"EXTENSION", "1"}}));
  return receivePacket(console);
}

struct SiteRow {
  const char* name;
  bool offers;    // the version reply carries the offer
  bool confirms;  // the transaction's acknowledgement confirms a take-up
};

// What a hand-played site saw of one push.
struct Seen {
  std::string transactionInfo;  // the 200's info block
  std::vector<std::int32_t> types;  // every packet after the 201, up to 202
  std::map<std::string, std::string> pieceAt0;  // first piece's bytes by file
  std::optional<std::string> again;             // the piece sent again, when asked for
  std::string askedFile;
};

class ConsoleAgainstSite : public ConsoleTest, public ::testing::WithParamInterface<SiteRow> {};

TEST_P(ConsoleAgainstSite, SpeaksTheExtensionOnlyWhenOfferedAndConfirmed) {
  const SiteRow row = GetParam();
  const std::string package = sourcePath("examples/package");
  ASSERT_EQ(console().usePackage(package), 0);
  PlainSocket listener = PlainSocket::listenOnLoopback();
  Seen seen;
  std::atomic<bool> done{false};
  std::thread site([&] {
    const PlainSocket console = listener.accept();
    (void)receivePacket(console);  // 100
    sendPacket(console, brisvane::kPacketVersionReply,
               row.offers ? WirePeer::infoWith({{"VERSION", kProductV1Version}, {"EXTENSION", "1"}})
                          : WirePeer::infoWith({{"VERSION", kProductV1Version}}));
    const auto begin = receivePacket(console);
    if (begin) seen.transactionInfo = begin->info;
    sendPacket(console, brisvane::kPacketTransactionAck, row.confirms ? WirePeer::infoWith({{"EXTENSION", "1"}}) : "");
    bool asked = false;
    bool ended = false;
    while (!ended || (asked && !seen.again)) {
      const auto packet = receivePacket(console);
      if (!packet) break;
      if (packet->type == brisvane::kPacketSessionEnd) {
        ended = true;
        continue;
      }
      if (asked && packet->type == brisvane::kPacketPiece && packet->property("FILENAME") == seen.askedFile &&
          packet->property("OFFSET") == "0" && !seen.again && seen.pieceAt0.count(seen.askedFile) != 0) {
        seen.again = packet->data;
        continue;
      }
      seen.types.push_back(packet->type);
      if (packet->type == brisvane::kPacketPiece && packet->property("OFFSET") == "0") {
        const std::string name = packet->property("FILENAME").value_or("");
        seen.pieceAt0.emplace(name, packet->data);
        if (!asked) {
          asked = true;
          seen.askedFile = name;
          sendPacket(console, brisvane::kPacketPieceRequest, WirePeer::infoWith({{"FILENAME", name}, {"OFFSET", "0"}}));
        }
      }
    }
    done = true;
  });
  const bool finished = console().connect(listener.port()) == 0 && console().pumpUntil([&] { return done.load(); });
  site.join();
  ASSERT_TRUE(finished);

  const FileTree files = readTree(package);
  const bool extended = row.offers && row.confirms;
  CParse opening;
  opening.Decode(CString(seen.transactionInfo.c_str()));
  CString takeUp;
  EXPECT_EQ(opening.GetProperty("EXTENSION", takeUp) != 0, row.offers);
  EXPECT_EQ(opening.GetProperty("DELTA", takeUp), 0);  // never offered, never taken up
  if (!row.offers) {
    EXPECT_TRUE(seen.transactionInfo.empty());  // the original 200, blockless
  }
  std::map<std::int32_t, std::size_t> count;
  for (const auto type : seen.types) ++count[type];
  if (extended) {
    EXPECT_EQ(count[brisvane::kPacketFile], 0u);
    EXPECT_EQ(count[brisvane::kPacketPieceList], files.size());
    ASSERT_TRUE(seen.again.has_value());
    EXPECT_TRUE(*seen.again == seen.pieceAt0[seen.askedFile]);
    const auto sent = std::find_if(files.begin(), files.end(), [&](const auto& file) {
      return file.first.ends_with(seen.askedFile);
    });
    ASSERT_NE(sent, files.end());
    EXPECT_TRUE(sent->second.starts_with(*seen.again));
  } else {
    EXPECT_EQ(count[brisvane::kPacketFile], files.size());
    EXPECT_EQ(count[brisvane::kPacketPieceList] + count[brisvane::kPacketPiece], 0u);
  }
}

// A package of more files than a site follows in pieces goes the original way to a
// site that offers the extension: a blockless 200, then each file in a packet of its own.
TEST_F(ConsoleTest, APackageOfMoreFilesThanASiteFollowsInPiecesGoesTheOriginalWay) {
  PackageFolder package;
  const std::filesystem::path bulk = std::filesystem::path(package.path()) / "bulk";
  std::filesystem::create_directories(bulk);
  const std::size_t extra = brisvane::kMaxPieceLists + 1;
  for (std::size_t i = 0; i < extra; ++i) {
    std::ofstream(bulk / ("f" + std::to_string(i) + ".dat")) << 'x';
  }
  ASSERT_EQ(console().usePackage(package.path()), 0);
  PlainSocket listener = PlainSocket::listenOnLoopback();
  std::string opening = "none";
  std::size_t files = 0;
  std::size_t pieced = 0;
  std::atomic<bool> done{false};
  std::thread site([&] {
    const PlainSocket console = listener.accept();
    const auto begin = offerExtension(console);
    if (begin) opening = begin->info;
    sendPacket(console, brisvane::kPacketTransactionAck);
    for (auto packet = receivePacket(console); packet && packet->type != brisvane::kPacketSessionEnd;
         packet = receivePacket(console)) {
      if (packet->type == brisvane::kPacketFile) ++files;
      if (packet->type == brisvane::kPacketPieceList || packet->type == brisvane::kPacketPiece) ++pieced;
    }
    done = true;
  });
  const bool finished = console().connect(listener.port()) == 0 && console().pumpUntil([&] { return done.load(); });
  site.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(opening.empty());
  EXPECT_GT(files, extra);
  EXPECT_EQ(pieced, 0u);
}

// A site that asks for a large piece again, many times, and ends the package session at once:
// the console's answer to the end (106) waits until the piece has gone, and does
// not cut into it.
TEST_F(ConsoleTest, AnswersTheSessionsEndOnlyAfterThePieceItIsSending) {
  PackageFolder package;
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  package.addFile("big.dat", big);
  ASSERT_EQ(console().usePackage(package.path()), 0);
  // A small window, so that the piece's send waits while the end has come.
  PlainSocket listener = PlainSocket::listenOnLoopback(16 * 1024);
  std::vector<std::int32_t> after;
  std::optional<std::string> again;  // a copy that differs
  constexpr int kRequests = 12;
  std::atomic<bool> done{false};
  std::thread site([&] {
    const PlainSocket console = listener.accept();
    (void)offerExtension(console);
    sendPacket(console, brisvane::kPacketTransactionAck, WirePeer::infoWith({{"EXTENSION", "1"}}));
    std::string acks;
    for (auto packet = receivePacket(console); packet && packet->type != brisvane::kPacketSessionEnd;
         packet = receivePacket(console)) {
      if (packet->type == brisvane::kPacketPieceList) {
        const std::string info = WirePeer::infoWith("SUCCESS", packet->property("FILENAME").value_or(""));
        acks += headerBytes(brisvane::kPacketFileAck, static_cast<std::int32_t>(info.size())) + info;
      }
    }
    console.sendAll(acks);
    // More than the socket buffers hold, so that the console's sends must wait.
    for (int i = 0; i < kRequests; ++i) {
      sendPacket(console, brisvane::kPacketPieceRequest,
                 WirePeer::infoWith({{"FILENAME", "big.dat"}, {"OFFSET", "0"}}));
    }
    sendPacket(console, brisvane::kPacketSessionEndAck);
    for (int i = 0; i <= kRequests; ++i) {
      const auto packet = receivePacket(console);
      if (!packet) break;
      after.push_back(packet->type);
      if (packet->type == brisvane::kPacketPiece && packet->data != big) again = packet->data;
    }
    done = true;
  });
  const bool finished = console().connect(listener.port()) == 0 && console().pumpUntil([&] { return done.load(); });
  site.join();
  ASSERT_TRUE(finished);
  std::vector<std::int32_t> expected(kRequests, brisvane::kPacketPiece);
  expected.push_back(brisvane::kPacketSetupRequest);
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(again.has_value());  // every copy whole
}

// A site that resumes is asked what it holds once every list is in, and the
// console sends only the pieces it does not hold.
TEST_F(ConsoleTest, SendsOnlyThePiecesTheSiteDoesNotHold) {
  PackageFolder package;
  std::string big(3 * brisvane::kExtensionPieceSize + 10, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 509);
  package.addFile("big.dat", big);
  ASSERT_EQ(console().usePackage(package.path()), 0);
  PlainSocket listener = PlainSocket::listenOnLoopback();
  std::string manifest;
  std::vector<std::string> lists;
  std::vector<std::string> sent;  // "name@offset" of every piece, in order
  bool askedAfterLists = false;
  std::atomic<bool> done{false};
  std::thread site([&] {
    const PlainSocket console = listener.accept();
    const auto begin = offerExtension(console);
    manifest = begin ? begin->property("MANIFEST").value_or("") : "";
    sendPacket(console, brisvane::kPacketTransactionAck, WirePeer::infoWith({{"EXTENSION", "1"}, {"MANIFEST", manifest}}));
    for (auto packet = receivePacket(console); packet && packet->type != brisvane::kPacketSessionEnd;
         packet = receivePacket(console)) {
      if (packet->type == brisvane::kPacketPieceList) {
        lists.push_back(packet->property("FILENAME").value_or(""));
      } else if (packet->type == brisvane::kPacketHeldQuestion) {
        askedAfterLists = sent.empty() && packet->property("MANIFEST") == manifest;
        // The big file's index among the lists, holding its first and third pieces.
        const auto index = std::find(lists.begin(), lists.end(), "big.dat") - lists.begin();
        sendPacket(console, brisvane::kPacketHeld,
                   WirePeer::infoWith({{"MANIFEST", manifest}, {"HELD", std::to_string(index) + ":0-0,2-2"}}));
      } else if (packet->type == brisvane::kPacketPiece) {
        sent.push_back(packet->property("FILENAME").value_or("") + "@" + packet->property("OFFSET").value_or(""));
      }
    }
    done = true;
  });
  const bool finished = console().connect(listener.port()) == 0 && console().pumpUntil([&] { return done.load(); });
  site.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(manifest.size(), 64u);
  EXPECT_TRUE(askedAfterLists);
  EXPECT_EQ(lists.size(), package.fileCount());
  const std::string piece = std::to_string(brisvane::kExtensionPieceSize);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "big.dat@" + piece), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "big.dat@" + std::to_string(3 * brisvane::kExtensionPieceSize)), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "big.dat@0"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "big.dat@" + std::to_string(2 * brisvane::kExtensionPieceSize)), 0);
}

INSTANTIATE_TEST_SUITE_P(Sites, ConsoleAgainstSite,
                         ::testing::Values(SiteRow{"original", false, false},
                                           SiteRow{"offersButDoesNotConfirm", true, false},
                                           SiteRow{"extended", true, true}),
                         RowName());

// A console against sites that offer deltas beside the extension: it takes them up
// at the site's revision, asks about its files once the site confirmed them (or at
// once, from a site of the revision that takes queries ahead of its 201; one that
// then does not confirm them ignores them), and whatever the site answers (nothing
// held, every file held, a signature that is no signature) it sends what the site
// lacks in pieces and never a delta it could not make. The link is said to be slow:
// on the loopback the console would ask nothing.
struct DeltaSiteRow {
  std::string name;
  bool confirms;       // the 201 confirms deltas too
  const char* answer;  // what the site answers for every file
  std::string signature;
  std::string revision = "1";  // the site's delta revision
};

class ConsoleAgainstDeltaSite : public ConsoleTest, public ::testing::WithParamInterface<DeltaSiteRow> {};

TEST_P(ConsoleAgainstDeltaSite, SendsInPiecesWhatTheSiteDoesNotHold) {
  const DeltaSiteRow& row = GetParam();
  const ScopedSetting slowLink("BRISVANE_LINK_RATE", "250000");
  PackageFolder package;
  std::string big(256 << 10, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  package.addFile("big.dat", big);
  ASSERT_EQ(console().usePackage(package.path()), 0);
  PlainSocket listener = PlainSocket::listenOnLoopback();
  std::string opening;
  std::size_t queried = 0;
  std::map<std::int32_t, std::size_t> count;  // the console's packets after the answers
  std::atomic<bool> done{false};
  std::thread site([&] {
    const PlainSocket console = listener.accept();
    (void)receivePacket(console);
    sendPacket(console, brisvane::kPacketVersionReply,
               WirePeer::infoWith({{"VERSION", kProductV1Version}, {"EXTENSION", "1"}, {"DELTA", row.revision}}));
    if (const auto begin = receivePacket(console)) opening = begin->info;
    sendPacket(console, brisvane::kPacketTransactionAck,
               WirePeer::infoWith(row.confirms ? std::vector<std::pair<std::string, std::string>>{{"EXTENSION", "1"},
                                                                                                  {"DELTA", row.revision}}
                                               : std::vector<std::pair<std::string, std::string>>{{"EXTENSION", "1"}}));
    for (auto packet = receivePacket(console); packet && packet->type != brisvane::kPacketSessionEnd;
         packet = receivePacket(console)) {
      if (packet->type != brisvane::kPacketFileQuery || !row.confirms) {
        ++count[packet->type];
        continue;
      }
      for (std::size_t at = 0, end = 0; (end = packet->data.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = packet->data.substr(at, end - at);
        const std::string name = line.substr(line.find(' ', 65) + 1);
        ++queried;
        const std::string info = WirePeer::infoWith({{"FILENAME", name}, {"ANSWER", row.answer}});
        console.sendAll(headerBytes(brisvane::kPacketFileAnswer, static_cast<std::int32_t>(info.size()),
                                    static_cast<std::int32_t>(row.signature.size())) +
                        info + row.signature);
      }
    }
    done = true;
  });
  const bool finished = console().connect(listener.port()) == 0 && console().pumpUntil([&] { return done.load(); });
  site.join();
  ASSERT_TRUE(finished);

  CParse begin;
  begin.Decode(CString(opening.c_str()));
  CString takeUp;
  EXPECT_TRUE(begin.GetProperty("DELTA", takeUp) && std::string(takeUp) == row.revision);
  const std::size_t files = readTree(package.path()).size();
  EXPECT_EQ(queried, row.confirms ? files : 0u);
  // Unanswered queries: those that went ahead of a 201 that did not confirm them.
  EXPECT_EQ(count[brisvane::kPacketFileQuery], !row.confirms && row.revision == "2" ? 1u : 0u);
  EXPECT_EQ(count[brisvane::kPacketDeltaPart], 0u);
  EXPECT_EQ(count[brisvane::kPacketFile], 0u);
  const bool held = row.confirms && std::string(row.answer) == brisvane::kAnswerHeld;
  EXPECT_EQ(count[brisvane::kPacketPieceList], held ? 0u : files);
}

std::string cutShortSignature() {
  std::string signature = "rs\x01\x47";  // BLAKE2's magic
  signature += std::string("\x00\x00\x08\x00\x00\x00\x00\x10", 8);
  return signature + "short";
}

// Each row against a site of the first revision and of the one that takes queries ahead.
std::vector<DeltaSiteRow> deltaSiteRows() {
  const std::vector<DeltaSiteRow> rows = {
      {"confirmsOnlyTheExtension", false, "NONE", ""},
      {"holdsNothing", true, "NONE", ""},
      {"holdsEveryFile", true, "HELD", ""},
      {"sendsGarbageForASignature", true, "SIGNATURE", std::string(4096, '\x5a')},
      {"sendsASignatureCutShort", true, "SIGNATURE", cutShortSignature()},
  };
  std::vector<DeltaSiteRow> both;
  for (const DeltaSiteRow& row : rows) {
    both.push_back(row);
    DeltaSiteRow leading = row;
    leading.name += "QueriedAhead";
    leading.revision = "2";
    both.push_back(leading);
  }
  return both;
}

INSTANTIATE_TEST_SUITE_P(Sites, ConsoleAgainstDeltaSite, ::testing::ValuesIn(deltaSiteRows()), RowName());

}  // namespace
}  // namespace testsupport
