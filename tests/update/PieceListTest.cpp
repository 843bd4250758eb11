// The extension's piece lists and piece places as they come from the wire: a site
// follows only a list it can hold to, and both ends read one form.

#include <gtest/gtest.h>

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

struct FileRow {
  const char* name;
  std::size_t size;
  std::size_t pieces;
  bool bytesKept;  // a file of one piece keeps its bytes for the send
};

class PieceListOfAFile : public ::testing::TestWithParam<FileRow> {};

TEST_P(PieceListOfAFile, DigestsEachPieceAndKeepsTheBytesOfAnOnlyPiece) {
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

INSTANTIATE_TEST_SUITE_P(Files, PieceListOfAFile,
                         ::testing::Values(FileRow{"aKilobyte", 1024, 1, true}, FileRow{"onePieceExactly", 4096, 1, true},
                                           FileRow{"twoPieces", 4097, 2, false}),
                         testsupport::RowName());

}  // namespace
