// The endpoint's socket reading packets from a peer played by hand, on the test's
// thread: the read that the endpoint's worker makes on every receive notification.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "endpoint/NotifySocket.h"
#include "protocol/WireLimits.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::headerBytes;
using testsupport::PlainSocket;
using testsupport::PrintTo;

// Records what each receive gave and can act after it (the peer sends more).
class ProbedNotifySocket : public CNotifySocket {
 public:
  std::vector<int> receives;
  std::function<void()> afterFirstReceive;

  int Receive(void* bytes, int count, int flags = 0) override {
    const int got = CNotifySocket::Receive(bytes, count, flags);
    receives.push_back(got);
    if (receives.size() == 1 && afterFirstReceive) afterFirstReceive();
    return got;
  }
};

class FetchFromPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = PlainSocket::listenOnLoopback();
    ASSERT_EQ(socket.ConnectToPeer("127.0.0.1", static_cast<int>(listener_.port())), brisvane::kOk);
    peer = listener_.accept();
    ASSERT_TRUE(peer.valid());
  }
  void TearDown() override { brisvane::freePacketMem(&packet); }

  PlainSocket listener_;
  ProbedNotifySocket socket;
  PlainSocket peer;
  Network_Packet packet{};
};

TEST_F(FetchFromPeer, ConnectToPeerRecordsThePeer) {
  EXPECT_EQ(socket.PeerAddress(), CString("127.0.0.1"));
  EXPECT_EQ(socket.PeerPort(), static_cast<int>(listener_.port()));
}

TEST(NotifySocket, ConnectToPeerWhereNobodyListensGivesTheSocketError) {
  const PlainSocket refusing = PlainSocket::boundOnly();
  CNotifySocket socket;
  EXPECT_EQ(socket.ConnectToPeer("127.0.0.1", static_cast<int>(refusing.port())), WSAECONNREFUSED);
  EXPECT_EQ(socket.PeerPort(), static_cast<int>(refusing.port()));
}

struct FetchRow {
  const char* name;
  std::string wire;
  bool peerCloses;  // after the wire
  long expected;
  Network_Packet after;  // type and lengths expected in the record: the header read
  bool headerRead;
  bool blocksKept;  // the record holds blocks of those lengths
};

constexpr std::int32_t kInfoAbove = brisvane::kMaxInfoBytes + 1;
constexpr std::int32_t kDataAbove = brisvane::kDefaultMaxDataBytes + 1;

const FetchRow kFetchRows[] = {
    {"InfoThenData", headerBytes(102, 3, 4) + "abc" + "defg", false, brisvane::kOk, {102, 3, 4}, true, true},
    {"InfoOnly", headerBytes(101, 2, 0) + std::string("v\0", 2), false, brisvane::kOk, {101, 2, 0}, true, true},
    {"TwoEmptyBlocks", headerBytes(100, 0, 0), false, brisvane::kBadHeader, {100, 0, 0}, true, false},
    {"NegativeInfoLength", headerBytes(101, -1, 5), false, brisvane::kBadHeader, {101, -1, 5}, true, false},
    {"NegativeDataLength", headerBytes(102, 5, -6), false, brisvane::kBadHeader, {102, 5, -6}, true, false},
    {"InfoAboveTheLimit", headerBytes(101, kInfoAbove, 0), false, brisvane::kBadHeader, {101, kInfoAbove, 0}, true,
     false},
    {"DataAboveTheLimit", headerBytes(102, 0, kDataAbove), false, brisvane::kBadHeader, {102, 0, kDataAbove}, true,
     false},
    {"ClosedBeforeAHeader", "", true, brisvane::kBadHeader, {}, false, false},
    {"ClosedInsideTheHeader", headerBytes(100, 1, 0).substr(0, 5), true, brisvane::kBadHeader, {}, false, false},
    {"ClosedInsideTheInfoBlock", headerBytes(101, 10, 0) + "abc", true, brisvane::kReceiveFailed, {101, 10, 0}, true,
     true},
    {"ClosedInsideTheDataBlock", headerBytes(102, 2, 10) + "ab" + "xyz", true, brisvane::kReceiveFailed,
     {102, 2, 10}, true, true},
};

class FetchRows : public FetchFromPeer, public ::testing::WithParamInterface<FetchRow> {};

TEST_P(FetchRows, GiveTheRowsCodeAndRecord) {
  const FetchRow& row = GetParam();
  if (!row.wire.empty()) peer.sendAll(row.wire);
  if (row.peerCloses) peer.close();
  EXPECT_EQ(socket.FetchPacket(&packet), row.expected);
  EXPECT_EQ(socket.HeaderRead(), row.headerRead);
  EXPECT_EQ(packet.type, row.after.type);
  EXPECT_EQ(packet.infoLength, row.after.infoLength);
  EXPECT_EQ(packet.dataLength, row.after.dataLength);
  // A refused header allocates nothing.
  EXPECT_EQ(packet.info != nullptr, row.blocksKept && row.after.infoLength > 0);
  EXPECT_EQ(packet.data != nullptr, row.blocksKept && row.after.dataLength > 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FetchRows, ::testing::ValuesIn(kFetchRows), testsupport::RowName());

TEST_F(FetchFromPeer, AHeaderSplitOverReceivesIsReadWhole) {
  const std::string wire = headerBytes(102, 3, 2) + "abc" + "de";
  socket.afterFirstReceive = [&] { peer.sendAll(wire.substr(5)); };
  peer.sendAll(wire.substr(0, 5));
  ASSERT_EQ(socket.FetchPacket(&packet), brisvane::kOk);
  ASSERT_GE(socket.receives.size(), 2U);
  EXPECT_EQ(socket.receives.front(), 5) << "the first receive gave part of the header";
  EXPECT_EQ(std::string(packet.info, 3), "abc");
  EXPECT_EQ(std::string(packet.data, 2), "de");
}

TEST_F(FetchFromPeer, ALengthAboveALoweredLimitIsRefusedBeforeAnyBlockIsRead) {
  brisvane::setMaxDataBytes(16);
  peer.sendAll(headerBytes(102, 0, 17) + std::string(17, 'x') + headerBytes(102, 0, 16) + std::string(16, 'y'));
  EXPECT_EQ(socket.FetchPacket(&packet), brisvane::kBadHeader);
  brisvane::setMaxDataBytes(0);
  EXPECT_EQ(packet.data, nullptr);
  EXPECT_EQ(socket.receives, (std::vector<int>{12})) << "nothing of the refused block was read";
}

TEST_F(FetchFromPeer, EachReadReleasesTheBlocksOfThePacketItReplaces) {
  char old[] = "old";
  ASSERT_EQ(brisvane::setPacket(&packet, 101, old, 3, old, 3), brisvane::kOk);
  peer.sendAll(headerBytes(101, 1, 0) + "a" + headerBytes(102, 0, 2) + "bc");
  ASSERT_EQ(socket.FetchPacket(&packet), brisvane::kOk);
  EXPECT_EQ(packet.data, nullptr) << "the old data block went with the old packet";
  ASSERT_EQ(socket.FetchPacket(&packet), brisvane::kOk);
  EXPECT_EQ(packet.info, nullptr);
  EXPECT_EQ(std::string(packet.data, 2), "bc");
}

TEST_F(FetchFromPeer, AFailingReceiveGives153) {
  peer.sendAll(headerBytes(101, 4, 0) + "abcd");
  socket.RefuseBlockingCalls();  // every receive fails, as on a broken connection
  EXPECT_EQ(socket.FetchPacket(&packet), brisvane::kReceiveFailed);
}

}  // namespace
