// The extension's piece lists and piece places as they come from the wire: a site
// follows only a list it can hold to, and both ends read one form.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "parse/Parse.h"
#include "platform/fs/File.h"
#include "signing/Sha256.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"
#include "transport/BlockingSocket.h"
#include "protocol/Extension.h"
#include "protocol/WireLimits.h"
#include "update/PieceList.h"

namespace {

using testsupport::PrintTo;

// A packet whose info block is the list's text form and its zero.
struct InfoPacket {
  Network_Packet packet{};
  explicit InfoPacket(const CParse& info) {
    CString text;
    info.Encode(text);
    CBlockingSocket::SetPacket(&packet, 120, const_cast<char*>(static_cast<const char*>(text)), text.GetLength() + 1,
                               nullptr, 0);
  }
  ~InfoPacket() { CBlockingSocket::FreePacketMem(&packet); }
};

const std::string kDigest(64, 'a');

struct ListRow {
  const char* name;
  const char* fileName;
  const char* size;
  const char* pieceSize;
  std::string pieces;
  bool followed;
};

class PieceListFromWire : public ::testing::TestWithParam<ListRow> {};

TEST_P(PieceListFromWire, IsFollowedOnlyWhenItHoldsTogether) {
  const ListRow& row = GetParam();
  CParse info;
  info.SetProperty("FILENAME", row.fileName);
  info.SetProperty("SIZE", row.size);
  info.SetProperty("PIECE", row.pieceSize);
  info.SetProperty("PIECES", row.pieces.c_str());
  InfoPacket packet(info);

  const auto list = brisvane::PieceList::decode(packet.packet);

  ASSERT_EQ(list.has_value(), row.followed);
  if (list) {
    CParse again;
    list->encode(again);
    CString text;
    CString expected;
    again.Encode(text);
    info.Encode(expected);
    EXPECT_STREQ(text, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PieceListFromWire,
    ::testing::Values(ListRow{"twoPieces", "a.dat", "5000", "4096", kDigest + kDigest, true},
                      ListRow{"emptyFile", "a.dat", "0", "4096", "", true},
                      ListRow{"beyondTwoGiB", "big.dat", "4294967296", "67108864", [] {
                                std::string hex;
                                for (int i = 0; i < 64; ++i) hex += kDigest;
                                return hex;
                              }(), true},
                      ListRow{"oneDigestShort", "a.dat", "5000", "4096", kDigest, false},
                      ListRow{"oneDigestTooMany", "a.dat", "4096", "4096", kDigest + kDigest, false},
                      ListRow{"notHex", "a.dat", "10", "4096", std::string(63, 'a') + "g", false},
                      ListRow{"pathInName", "..\\a.dat", "10", "4096", kDigest, false},
                      ListRow{"tinyPieces", "a.dat", "10", "1", kDigest + kDigest, false},
                      ListRow{"hugePieces", "a.dat", "10", "2147483648", kDigest, false},
                      ListRow{"negativeSize", "a.dat", "-1", "4096", kDigest, false},
                      ListRow{"sizeNotANumber", "a.dat", "12ab", "4096", kDigest, false}),
    testsupport::RowName());

TEST(PiecePlaceFromWire, ReadsA64BitOffsetAndRefusesAPath) {
  CParse good;
  good.SetProperty("FILENAME", "a.dat");
  good.SetProperty("OFFSET", "6442450944");
  InfoPacket packet(good);
  const auto place = brisvane::PiecePlace::decode(packet.packet);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->offset, 6442450944ull);

  CParse bad;
  bad.SetProperty("FILENAME", "x/a.dat");
  bad.SetProperty("OFFSET", "0");
  InfoPacket badPacket(bad);
  EXPECT_FALSE(brisvane::PiecePlace::decode(badPacket.packet).has_value());
}

// The console cuts any file the extension carries into pieces whose list fits one
// info block: 1 MiB pieces as long as their digests fit, longer ones beyond.
struct PieceSizeRow {
  const char* name;
  std::uint64_t fileSize;
  std::uint64_t pieceSize;
};

class PieceSizeOfAFile : public ::testing::TestWithParam<PieceSizeRow> {};

TEST_P(PieceSizeOfAFile, KeepsItsListWithinOneInfoBlock) {
  const PieceSizeRow& row = GetParam();
  const std::uint64_t piece = brisvane::extensionPieceSize(row.fileSize);
  EXPECT_EQ(piece, row.pieceSize);
  if (piece == 0) return;
  EXPECT_GE(piece, brisvane::kExtensionPieceSizeMin);
  EXPECT_LE(piece, brisvane::kExtensionPieceSizeMax);
  EXPECT_LE(brisvane::pieceCount(row.fileSize, piece), brisvane::kExtensionMostPieces);
}

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

INSTANTIATE_TEST_SUITE_P(
    Sizes, PieceSizeOfAFile,
    ::testing::Values(PieceSizeRow{"oneByte", 1, kMiB}, PieceSizeRow{"threeGiB", 3 * kGiB, kMiB},
                      PieceSizeRow{"mostOneMiBPieces", brisvane::kExtensionMostPieces * kMiB, kMiB},
                      PieceSizeRow{"oneByteMore", brisvane::kExtensionMostPieces * kMiB + 1, 2 * kMiB},
                      PieceSizeRow{"hundredGiB", 100 * kGiB, 8 * kMiB},
                      PieceSizeRow{"largest", brisvane::kExtensionLargestFile, brisvane::kExtensionPieceSizeMax},
                      PieceSizeRow{"beyondTheLargest", brisvane::kExtensionLargestFile + 1, 0}),
    testsupport::RowName());

// A file's digests are taken on several threads: each piece's is that piece's, in
// the order of the pieces, the last one short.
TEST(PieceListOfAFile, DigestsEachPieceInOrder) {
  char path[] = "/tmp/brisvane-pieces-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  constexpr std::uint64_t kPiece = brisvane::kExtensionPieceSizeMin;
  std::string content(static_cast<std::size_t>(kPiece * 9 + 123), '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  CFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeRead | CFile::shareDenyNone));
  const auto list = brisvane::PieceList::ofFile("a.dat", file, kPiece);
  file.Abort();
  ::unlink(path);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size, content.size());
  ASSERT_EQ(list->pieces.size(), 10u);
  for (std::size_t i = 0; i < list->pieces.size(); ++i) {
    brisvane::Sha256 sha;
    const std::size_t length = std::min<std::size_t>(kPiece, content.size() - i * kPiece);
    sha.update(content.data() + i * kPiece, length);
    EXPECT_EQ(list->pieces[i], sha.finish()) << "piece " << i;
  }
}

// The longest list the console makes, with the longest name, still goes in one
// info block that a site accepts.
TEST(PieceListOfTheLargestFile, FitsOneInfoBlock) {
  brisvane::PieceList list;
  list.name = CString(std::string(255, 'n').c_str());
  list.size = brisvane::kExtensionLargestFile;
  list.pieceSize = brisvane::extensionPieceSize(list.size);
  list.pieces.resize(brisvane::pieceCount(list.size, list.pieceSize));
  CParse info;
  list.encode(info);
  CString text;
  info.Encode(text);
  EXPECT_LT(text.GetLength() + 1, brisvane::kMaxInfoBytes);
  InfoPacket packet(info);
  const auto decoded = brisvane::PieceList::decode(packet.packet);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size, list.size);
  EXPECT_EQ(decoded->pieces.size(), list.pieces.size());
}

struct HeldRow {
  const char* name;
  const char* text;
  bool read;
};

class HeldFromWire : public ::testing::TestWithParam<HeldRow> {};

// The pieces a site says it holds, of lists of 4 and 1 pieces: a text that names
// anything not there is not believed at all, so the console sends every piece.
TEST_P(HeldFromWire, IsReadOnlyWhenItNamesPiecesThatAreThere) {
  const HeldRow& row = GetParam();
  const auto held = brisvane::decodeHeld(row.text, {4, 1});
  ASSERT_EQ(held.has_value(), row.read);
  if (held) {
    EXPECT_STREQ(brisvane::encodeHeld(*held), row.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, HeldFromWire,
                         ::testing::Values(HeldRow{"nothing", "", true}, HeldRow{"oneRange", "0:1-2", true},
                                           HeldRow{"twoFiles", "0:0-0,2-3;1:0-0", true},
                                           HeldRow{"pieceBeyondTheFile", "0:3-4", false},
                                           HeldRow{"fileBeyondTheLists", "2:0-0", false},
                                           HeldRow{"backwards", "0:2-1", false}, HeldRow{"noRange", "0:", false},
                                           HeldRow{"negative", "0:-1-2", false}, HeldRow{"trailing", "0:0-1;", false},
                                           HeldRow{"words", "all", false}),
                         testsupport::RowName());

TEST(Manifest, ChangesWithAnyPartOfAnyList) {
  const auto digestOf = [](const std::vector<brisvane::PieceList>& lists) {
    brisvane::Sha256 sha;
    for (const auto& list : lists) brisvane::addToManifest(sha, list);
    return sha.finish();
  };
  brisvane::Sha256Digest piece{};
  const brisvane::PieceList a{"a.dat", 5000, 4096, {piece, piece}};
  brisvane::PieceList renamed = a;
  renamed.name = "b.dat";
  brisvane::PieceList longer = a;
  longer.size = 5001;
  brisvane::PieceList otherPiece = a;
  otherPiece.pieces[1][0] = 1;
  // The same bytes split otherwise between name and length are another list.
  const brisvane::PieceList split{"a.da", 5000, 4096, {piece, piece}};
  const auto base = digestOf({a});
  for (const auto& other : {renamed, longer, otherPiece, split}) {
    EXPECT_NE(digestOf({other}), base) << other.name.View();
  }
  EXPECT_NE(digestOf({a, renamed}), digestOf({renamed, a}));
  EXPECT_EQ(digestOf({a}), base);
}

struct FileRow {
  const char* name;
  std::size_t size;
  std::size_t pieces;
  bool bytesKept;  // a file of one piece keeps its bytes for the send
};

class PieceListOfASmallFile : public ::testing::TestWithParam<FileRow> {};

TEST_P(PieceListOfASmallFile, DigestsEachPieceAndKeepsTheBytesOfAnOnlyPiece) {
  const testsupport::TempRoot root;
  const std::string path = root.path() + "/file.dat";
  std::string content(GetParam().size, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  std::ofstream(path, std::ios::binary) << content;
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
  std::vector<char> onlyPiece;
  const auto list = brisvane::PieceList::ofFile("file.dat", file, 4096, &onlyPiece);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size, content.size());
  ASSERT_EQ(list->pieces.size(), GetParam().pieces);
  brisvane::Sha256 last;
  const std::size_t lastOffset = (GetParam().pieces - 1) * 4096;
  last.update(content.data() + lastOffset, content.size() - lastOffset);
  EXPECT_EQ(list->pieces.back(), last.finish());
  EXPECT_EQ(std::string(onlyPiece.begin(), onlyPiece.end()), GetParam().bytesKept ? content : std::string());
}

INSTANTIATE_TEST_SUITE_P(Files, PieceListOfASmallFile,
                         ::testing::Values(FileRow{"aKilobyte", 1024, 1, true}, FileRow{"onePieceExactly", 4096, 1, true},
                                           FileRow{"twoPieces", 4097, 2, false}),
                         testsupport::RowName());

}  // namespace
