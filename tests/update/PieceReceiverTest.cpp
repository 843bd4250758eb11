// The site's files that come in pieces: each made in the held download folder,
// never through a link planted there, and a name that comes again in another case
// is the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "parse/Parse.h"
#include "platform/fs/HeldFolder.h"
#include "signing/PackageReceipt.h"
#include "signing/Sha256.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"
#include "transport/BlockingSocket.h"
#include "update/PieceReceiver.h"

namespace {

namespace fs = std::filesystem;
using brisvane::PieceReceiver;
using testsupport::PrintTo;

constexpr std::size_t kPiece = 4096;

// A packet with an info block of properties (and its zero) and a data block.
class WirePacket {
 public:
  WirePacket(int type, const std::vector<std::pair<const char*, std::string>>& properties, const std::string& data = {}) {
    CParse info;
    for (const auto& [key, value] : properties) info.SetProperty(key, CString(value.c_str()));
    CString text;
    info.Encode(text);
    data_ = data;
    CBlockingSocket::SetPacket(&packet_, type, const_cast<char*>(static_cast<const char*>(text)), text.GetLength() + 1,
                               data_.empty() ? nullptr : data_.data(), static_cast<int>(data_.size()));
  }
  WirePacket(const WirePacket&) = delete;
  WirePacket& operator=(const WirePacket&) = delete;
  ~WirePacket() { CBlockingSocket::FreePacketMem(&packet_); }
  [[nodiscard]] const Network_Packet& packet() const { return packet_; }

 private:
  Network_Packet packet_{};
  std::string data_;
};

std::string contentOf(std::size_t size, char seed) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(seed + static_cast<char>(i % 97));
  return content;
}

std::string piecesOf(const std::string& content) {
  std::string hex;
  for (std::size_t offset = 0; offset < content.size(); offset += kPiece) {
    brisvane::Sha256 sha;
    sha.update(content.data() + offset, std::min(kPiece, content.size() - offset));
    const auto digest = sha.finish();
    hex += brisvane::toHex(digest.data(), digest.size());
  }
  return hex;
}

class PieceReceiverTest : public testsupport::MachineRootTest {
 protected:
  [[nodiscard]] std::string download() const { return root().drive() + "/TmpDown"; }
  [[nodiscard]] static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  [[nodiscard]] std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(download())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The list, then (once it is followed) the pieces in the order given; the last result.
  PieceReceiver::Result send(const std::string& name, const std::string& content, std::vector<std::size_t> order = {}) {
    const WirePacket list(120, {{"FILENAME", name},
                                {"SIZE", std::to_string(content.size())},
                                {"PIECE", std::to_string(kPiece)},
                                {"PIECES", piecesOf(content)}});
    PieceReceiver::Result result = receiver_.list(list.packet(), folder_, receipt_);
    if (result.outcome != PieceReceiver::Outcome::Accepted) return result;
    if (order.empty()) {
      for (std::size_t i = 0; i * kPiece < content.size(); ++i) order.push_back(i);
    }
    for (const std::size_t index : order) {
      const std::size_t offset = index * kPiece;
      const WirePacket piece(121, {{"FILENAME", name}, {"OFFSET", std::to_string(offset)}},
                             content.substr(offset, kPiece));
      result = receiver_.piece(piece.packet());
    }
    if (result.outcome == PieceReceiver::Outcome::Whole) {
      receipt_.fileReceived(CString(name.c_str()), std::nullopt, true);
      receiver_.close(CString(name.c_str()));
    }
    return result;
  }

  std::optional<platform::HeldFolder> folder_;  // held across the files, as in a session
  brisvane::PackageReceipt receipt_;
  PieceReceiver receiver_;
};

struct WholeRow {
  const char* name;
  std::size_t size;
  std::vector<std::size_t> order;  // of the pieces; empty: as they come
};

class PieceFilesComeWhole : public PieceReceiverTest, public ::testing::WithParamInterface<WholeRow> {};

TEST_P(PieceFilesComeWhole, WithExactlyTheirBytesAndLength) {
  const std::string content = contentOf(GetParam().size, 'a');
  ASSERT_EQ(send("file.dat", content, GetParam().order).outcome, PieceReceiver::Outcome::Whole);
  EXPECT_EQ(read(download() + "/file.dat"), content);
}

INSTANTIATE_TEST_SUITE_P(Rows, PieceFilesComeWhole,
                         ::testing::Values(WholeRow{"onePieceOfAKilobyte", 1024, {}},
                                           WholeRow{"onePieceExactly", kPiece, {}},
                                           WholeRow{"threePiecesInOrder", 2 * kPiece + 10, {}},
                                           WholeRow{"threePiecesLastFirst", 2 * kPiece + 10, {2, 0, 1}}),
                         testsupport::RowName());

TEST_F(PieceReceiverTest, ALinkPlantedAsTheFileIsReplacedAndWhatItPointsToIsLeft) {
  ASSERT_EQ(send("first.dat", "makes the folder").outcome, PieceReceiver::Outcome::Whole);
  const std::string target = root().path() + "/outside.txt";
  std::ofstream(target) << "not the site's";
  fs::create_symlink(target, download() + "/planted.dat");
  ASSERT_EQ(send("planted.dat", "the package's").outcome, PieceReceiver::Outcome::Whole);
  EXPECT_FALSE(fs::is_symlink(download() + "/planted.dat"));
  EXPECT_EQ(read(download() + "/planted.dat"), "the package's");
  EXPECT_EQ(read(target), "not the site's");
}

TEST_F(PieceReceiverTest, ANameThatComesAgainInAnotherCaseIsTheSameFile) {
  ASSERT_EQ(send("Setup.exe", "a longer first setup").outcome, PieceReceiver::Outcome::Whole);
  ASSERT_EQ(send("SETUP.EXE", "second").outcome, PieceReceiver::Outcome::Whole);
  EXPECT_EQ(entries(), std::vector<std::string>{"Setup.exe"});
  EXPECT_EQ(read(download() + "/Setup.exe"), "second");
}

TEST_F(PieceReceiverTest, TheFolderIsMadeAgainWhenItHasGone) {
  ASSERT_EQ(send("a.dat", "first").outcome, PieceReceiver::Outcome::Whole);
  fs::remove_all(download());
  ASSERT_EQ(send("b.dat", "second").outcome, PieceReceiver::Outcome::Whole);
  EXPECT_EQ(read(download() + "/b.dat"), "second");
}

TEST_F(PieceReceiverTest, AFileWhereTheFolderShouldBeGivesTheFileUp) {
  fs::create_directories(root().drive());
  std::ofstream(download()) << "not a folder";
  EXPECT_EQ(send("a.dat", "x").outcome, PieceReceiver::Outcome::GivenUp);
  EXPECT_EQ(read(download()), "not a folder");
}

}  // namespace
