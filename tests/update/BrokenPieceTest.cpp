// A piece that a broken connection cut short: the site keeps what came of it in
// whole blocks, a later session (a new console, or the site started again) finds
// that start on the disk and takes only the rest, and nothing of it counts until
// the whole piece matches its digest.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "parse/Parse.h"
#include "platform/fs/HeldFolder.h"
#include "protocol/Extension.h"
#include "signing/Sha256.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"
#include "transport/BlockingSocket.h"
#include "update/PieceList.h"
#include "update/PieceReceiver.h"

namespace testsupport {
namespace {

using brisvane::HeldPart;
using brisvane::HeldParts;
using brisvane::PieceReceiver;
using Outcome = brisvane::PieceReceiver::Outcome;

constexpr std::uint64_t kPiece = 256 * 1024;
constexpr std::uint64_t kBlock = 4096;

struct Packet {
  Network_Packet packet{};
  Packet(int type, const CParse& info, const char* data = nullptr, std::uint64_t length = 0) {
    CString text;
    info.Encode(text);
    CBlockingSocket::SetPacket(&packet, type, const_cast<char*>(static_cast<const char*>(text)), text.GetLength() + 1,
                               const_cast<char*>(data), static_cast<int>(length));
  }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet() { CBlockingSocket::FreePacketMem(&packet); }
};

class BrokenPiece : public MachineRootTest {
 protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    std::filesystem::create_directories(root().drive() + "/Down");
    ::chmod((root().drive() + "/Down").c_str(), 0755);
    std::mt19937 bytes(7);
    content_.resize(2 * kPiece + 1000);
    for (char& byte : content_) byte = static_cast<char>(bytes() & 0xff);
    list_.name = "big.dat";
    list_.size = content_.size();
    list_.pieceSize = kPiece;
    for (std::uint64_t at = 0; at < list_.size; at += kPiece) {
      brisvane::Sha256 sha;
      sha.update(content_.data() + at, std::min<std::uint64_t>(kPiece, list_.size - at));
      list_.pieces.push_back(sha.finish());
    }
  }

  // A session of the site: the folder held, the list come, its held pieces taken.
  struct Session {
    std::optional<platform::HeldFolder> folder;
    PieceReceiver receiver{folder};
    std::vector<bool> held;
  };
  std::unique_ptr<Session> session() {
    auto s = std::make_unique<Session>();
    s->folder = platform::HeldFolder::open("C:\\Down");
    EXPECT_TRUE(s->folder.has_value());
    s->receiver.receiveInto("C:\\Down");
    CParse info;
    list_.encode(info);
    Packet list(brisvane::kPacketPieceList, info);
    EXPECT_EQ(s->receiver.list(list.packet).outcome, Outcome::Accepted);
    std::vector<CString> whole;
    const auto held = s->receiver.takeHeld(whole);
    s->held = held.empty() ? std::vector<bool>() : held.front();
    return s;
  }

  // A 121 at `offset` with the package's bytes from there on, `length` of them.
  PieceReceiver::Result send(Session& s, std::uint64_t offset, std::uint64_t length) {
    Packet piece(brisvane::kPacketPiece, placeInfo(offset), content_.data() + offset, length);
    return s.receiver.piece(piece.packet);
  }
  // The same 121 broken off after `came` of its bytes.
  bool breakOff(Session& s, std::uint64_t offset, std::uint64_t length, std::uint64_t came) {
    Packet piece(brisvane::kPacketPiece, placeInfo(offset), content_.data() + offset, length);
    return s.receiver.keepBroken(piece.packet, came);
  }
  CParse placeInfo(std::uint64_t offset) const {
    CParse info;
    brisvane::PiecePlace{list_.name, offset}.encode(info);
    return info;
  }
  [[nodiscard]] std::string stored() const { return readHostFile(root().drive() + "/Down/big.dat").value_or(""); }

  std::string content_;
  brisvane::PieceList list_;
};

TEST_F(BrokenPiece, TheNextSessionTakesOnlyTheRestOfThePieceAndTheFileIsExact) {
  {
    auto first = session();
    ASSERT_EQ(send(*first, 0, kPiece).outcome, Outcome::Accepted);
    ASSERT_TRUE(breakOff(*first, kPiece, kPiece, 100000));
  }
  auto next = session();
  EXPECT_EQ(next->held, (std::vector<bool>{true, false, false}));
  const std::uint64_t kept = 100000 / kBlock * kBlock;
  ASSERT_EQ(next->receiver.heldParts(), (HeldParts{HeldPart{0, 1, kept}}));
  EXPECT_EQ(send(*next, kPiece + kept, kPiece - kept).outcome, Outcome::Accepted);
  // The piece is in: another copy of its rest is not taken again.
  EXPECT_EQ(send(*next, kPiece + kept, kPiece - kept).outcome, Outcome::Ignored);
  EXPECT_EQ(send(*next, 2 * kPiece, 1000).outcome, Outcome::Whole);
  next->receiver.close("big.dat");
  EXPECT_EQ(stored(), content_);
}

// The start on the disk is not checked before the rest comes: a damaged one fails
// the whole piece's digest, and the whole piece is asked for.
TEST_F(BrokenPiece, ADamagedStartFailsThePieceWhichIsThenAskedForWhole) {
  {
    auto first = session();
    ASSERT_TRUE(breakOff(*first, 0, kPiece, 3 * kBlock + 10));
  }
  // One byte of the start changed in place, its holes left as they are.
  {
    const int fd = ::open((root().drive() + "/Down/big.dat").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char changed = static_cast<char>(content_[kBlock + 5] ^ 0x20);
    EXPECT_EQ(::pwrite(fd, &changed, 1, static_cast<off_t>(kBlock + 5)), 1);
    ::close(fd);
  }
  auto next = session();
  ASSERT_EQ(next->receiver.heldParts(), (HeldParts{HeldPart{0, 0, 3 * kBlock}}));
  const auto rest = send(*next, 3 * kBlock, kPiece - 3 * kBlock);
  EXPECT_EQ(rest.outcome, Outcome::Bad);
  EXPECT_EQ(rest.offset, 0u);
  EXPECT_TRUE(next->receiver.heldParts().empty());
  EXPECT_EQ(send(*next, 0, kPiece).outcome, Outcome::Accepted);
  EXPECT_EQ(send(*next, kPiece, kPiece).outcome, Outcome::Accepted);
  EXPECT_EQ(send(*next, 2 * kPiece, 1000).outcome, Outcome::Whole);
  next->receiver.close("big.dat");
  EXPECT_EQ(stored(), content_);
}

// Only the rest that begins where the held start ends is a piece: any other offset
// inside a piece is no place to write.
TEST_F(BrokenPiece, ARestAtAnyOtherOffsetIsIgnored) {
  {
    auto first = session();
    ASSERT_TRUE(breakOff(*first, 0, kPiece, 5 * kBlock));
  }
  auto next = session();
  for (const std::uint64_t offset : {kBlock, 6 * kBlock, kPiece + 5 * kBlock}) {
    EXPECT_EQ(send(*next, offset, kPiece - 5 * kBlock).outcome, Outcome::Ignored) << offset;
  }
  // A rest of the wrong length is not the piece either.
  EXPECT_EQ(send(*next, 5 * kBlock, kPiece - 6 * kBlock).outcome, Outcome::Bad);
  EXPECT_EQ(send(*next, 0, kPiece).outcome, Outcome::Accepted);
}

struct KeptRow {
  const char* name;
  std::uint64_t came;      // bytes of the piece that came before the break
  std::uint64_t keptStart; // the start a later session finds: 0 for none
};

class WhatABreakKeeps : public BrokenPiece, public ::testing::WithParamInterface<KeptRow> {};

TEST_P(WhatABreakKeeps, WholeBlocksShortOfThePiecesEnd) {
  const KeptRow& row = GetParam();
  {
    auto first = session();
    EXPECT_EQ(breakOff(*first, 0, kPiece, row.came), row.keptStart > 0);
  }
  auto next = session();
  EXPECT_EQ(next->held, (std::vector<bool>{false, false, false}));
  const HeldParts expected =
      row.keptStart > 0 ? HeldParts{HeldPart{0, 0, row.keptStart}} : HeldParts{};
  EXPECT_EQ(next->receiver.heldParts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cuts, WhatABreakKeeps,
                         ::testing::Values(KeptRow{"lessThanABlock", kBlock - 1, 0},
                                           KeptRow{"oneBlock", kBlock, kBlock},
                                           KeptRow{"betweenBlocks", 7 * kBlock + 100, 7 * kBlock},
                                           KeptRow{"allButTheLastByte", kPiece - 1, kPiece - kBlock}),
                         RowName());

// A rest broken off again adds to the start, so each break costs at most a block.
TEST_F(BrokenPiece, ARestBrokenOffAgainAddsToTheStart) {
  {
    auto first = session();
    ASSERT_TRUE(breakOff(*first, kPiece, kPiece, 10 * kBlock));
  }
  {
    auto second = session();
    ASSERT_EQ(second->receiver.heldParts(), (HeldParts{HeldPart{0, 1, 10 * kBlock}}));
    ASSERT_TRUE(breakOff(*second, kPiece + 10 * kBlock, kPiece - 10 * kBlock, 5 * kBlock + 1));
  }
  auto third = session();
  EXPECT_EQ(third->receiver.heldParts(), (HeldParts{HeldPart{0, 1, 15 * kBlock}}));
  EXPECT_EQ(send(*third, kPiece + 15 * kBlock, kPiece - 15 * kBlock).outcome, Outcome::Accepted);
}

struct PartsRow {
  const char* name;
  const char* text;
  bool read;
};

class HeldPartsFromWire : public ::testing::TestWithParam<PartsRow> {};

TEST_P(HeldPartsFromWire, AreReadOnlyWhenTheyNamePiecesThatAreThere) {
  const PartsRow& row = GetParam();
  const auto parts = brisvane::decodeHeldParts(row.text, {4, 1});
  EXPECT_EQ(parts.has_value(), row.read);
  if (parts) {
    EXPECT_STREQ(brisvane::encodeHeldParts(*parts), row.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, HeldPartsFromWire,
                         ::testing::Values(PartsRow{"nothing", "", true}, PartsRow{"one", "0:3+4096", true},
                                           PartsRow{"two", "0:1+8192;1:0+4096", true},
                                           PartsRow{"pieceBeyondTheFile", "0:4+4096", false},
                                           PartsRow{"fileBeyondTheLists", "2:0+4096", false},
                                           PartsRow{"noBytes", "0:1+0", false},
                                           PartsRow{"samePieceTwice", "0:1+4096;0:1+8192", false},
                                           PartsRow{"negative", "0:1+-5", false},
                                           PartsRow{"trailing", "0:1+4096;", false},
                                           PartsRow{"words", "all", false}),
                         RowName());

TEST(HeldPartsFromWire, AreBoundedInNumber) {
  std::string text;
  for (std::size_t i = 0; i <= brisvane::kMostHeldParts; ++i) {
    if (!text.empty()) text += ';';
    text += "0:" + std::to_string(i) + "+4096";
  }
  EXPECT_FALSE(brisvane::decodeHeldParts(text, {brisvane::kMostHeldParts + 1}).has_value());
}

}  // namespace
}  // namespace testsupport
