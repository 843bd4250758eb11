/*
 * Checks the packet record's helpers, the header's byte layout and the limits on block lengths,
 * all without a socket. The helper tests run once for each socket class through a table of
 * function pointers, so a change to one class must be made in the other as well. Each starts from
 * a zeroed record and releases it at the end. The limit tests change a setting that outlives them
 * and put it back with 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ResultCodes.h"
#include "protocol/WireLimits.h"
#include "tests/support/RowName.h"
#include "transport/BlockingSocket.h"
#include "transport/NetworkController.h"
#include "transport/PacketHeader.h"

namespace {

using testsupport::PrintTo;

// The helpers exist under both socket classes and behave the same.
struct Helpers {
  const char* name;
  // Takes the record, the type, then source and length of the info block and of the data block.
  long (*set)(Network_Packet*, int, char*, int, char*, int);
  void (*init)(Network_Packet*);
  void (*release)(Network_Packet*);
};

const Helpers kHelpers[] = {
    {"BlockingSocket", &CBlockingSocket::SetPacket, &CBlockingSocket::InitPacket, &CBlockingSocket::FreePacketMem},
    {"NetworkController", &CNetworkController::SetPacket, &CNetworkController::PacketInit,
     &CNetworkController::FreePacketMem},
};

class PacketHelpers : public ::testing::TestWithParam<Helpers> {
 protected:
  // The record has no initial value, and the release in TearDown would free whatever its pointers
  // happened to hold.
  void SetUp() override { GetParam().init(&packet); }
  void TearDown() override { GetParam().release(&packet); }

  Network_Packet packet;
};

// The pointers matter as much as the lengths: one left behind would be freed again by the next
// release.
bool isZero(const Network_Packet& p) {
  return p.type == 0 && p.infoLength == 0 && p.dataLength == 0 && p.info == nullptr && p.data == nullptr;
}

// The old pointers lead to the fixture's record, not to heap blocks, so init has to overwrite them
// without freeing. A filled record must therefore be released before it is initialised again.
TEST_P(PacketHelpers, InitZeroesEveryField) {
  Network_Packet dirty{7, 8, 9, reinterpret_cast<char*>(&packet), reinterpret_cast<char*>(&packet)};
  GetParam().init(&dirty);
  EXPECT_TRUE(isZero(dirty));
}

// 99 is just below the lowest accepted type. The record already points at a local array, so the
// refusal must come before any old block is freed or replaced.
TEST_P(PacketHelpers, ATypeBelow100Gives163AndChangesNothing) {
  char source[] = "abc";
  Network_Packet before{7, 1, 2, source, source};
  Network_Packet record = before;
  EXPECT_EQ(GetParam().set(&record, 99, source, 3, source, 3), brisvane::kBadPacketType);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST_P(PacketHelpers, NoSourcesGiveAControlPacket) {
  EXPECT_EQ(GetParam().set(&packet, 100, nullptr, 0, nullptr, 0), brisvane::kOk);
  EXPECT_EQ(packet.type, 100);
  EXPECT_EQ(packet.infoLength, 0);
  EXPECT_EQ(packet.dataLength, 0);
  EXPECT_EQ(packet.info, nullptr);
  EXPECT_EQ(packet.data, nullptr);
}

// The sources are changed after the call, and the record must still hold the old text. The info
// length is 17 with its closing NUL; the data length leaves the NUL out and is 13.
TEST_P(PacketHelpers, BlocksArePrivateCopies) {
  char info[] = "FILENAME \"a.txt\"";
  char data[] = "file contents";
  ASSERT_EQ(GetParam().set(&packet, 102, info, sizeof info, data, sizeof data - 1), brisvane::kOk);
  ASSERT_NE(packet.info, info);
  ASSERT_NE(packet.data, data);
  info[0] = 'X';
  data[0] = 'X';
  EXPECT_EQ(std::string(packet.info, static_cast<std::size_t>(packet.infoLength)),
            std::string("FILENAME \"a.txt\"", sizeof info));
  EXPECT_EQ(std::string(packet.data, static_cast<std::size_t>(packet.dataLength)), "file contents");
}

// Setting such a record succeeds; it is the controller's SendDataRequest that refuses a length
// without a pointer.
TEST_P(PacketHelpers, ALengthWithoutASourceIsKeptWithoutABuffer) {
  EXPECT_EQ(GetParam().set(&packet, 100, nullptr, 5, nullptr, 0), brisvane::kOk);
  EXPECT_EQ(packet.infoLength, 5);
  EXPECT_EQ(packet.info, nullptr);
}

// The pointer stays null after the failure, so the release in TearDown has nothing to free.
TEST_P(PacketHelpers, AnImpossibleBlockGives152) {
  char source[] = "x";
  EXPECT_EQ(GetParam().set(&packet, 100, source, -4, nullptr, 0), brisvane::kNoMemory);
  EXPECT_EQ(packet.info, nullptr);
}

// The release zeroes the record, and that is what makes a second one harmless.
TEST_P(PacketHelpers, FreeingTwiceOrAZeroedRecordIsHarmless) {
  char info[] = "abc";
  ASSERT_EQ(GetParam().set(&packet, 100, info, 3, info, 3), brisvane::kOk);
  GetParam().release(&packet);
  EXPECT_TRUE(isZero(packet));
  GetParam().release(&packet);
  EXPECT_TRUE(isZero(packet));
}

INSTANTIATE_TEST_SUITE_P(BothClasses, PacketHelpers, ::testing::ValuesIn(kHelpers), testsupport::RowName());

TEST(PacketHeader, IsThreeLittleEndianSigned32BitNumbers) {
  const auto bytes = brisvane::encodeHeader({100, 0, 0});
  const unsigned char packet100[12] = {0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), packet100, sizeof packet100), 0);

  // The low byte goes first: 0x01020304 becomes 04 03 02 01, and -2, which is 0xFFFFFFFE, becomes
  // FE FF FF FF. The expected bytes are spelled out because encoding and decoding alone would
  // agree even on a wrong order.
  const brisvane::PacketHeader odd{-2, 0x01020304, 17};
  const auto wire = brisvane::encodeHeader(odd);
  const unsigned char expected[12] = {0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 17, 0, 0, 0};
  EXPECT_EQ(std::memcmp(wire.data(), expected, sizeof expected), 0);
  const auto back = brisvane::decodeHeader(wire);
  EXPECT_EQ(back.type, -2);
  EXPECT_EQ(back.infoLength, 0x01020304);
  EXPECT_EQ(back.dataLength, 17);
}

struct LengthRow {
  const char* name;
  std::int32_t info;
  std::int32_t data;
  bool accepted;
};

// Both limits are inclusive. A negative length lies below any upper limit and so needs a check of
// its own, and one bad length is enough to refuse the pair.
const LengthRow kLengths[] = {
    {"Empty", 0, 0, true},
    {"InfoAtItsLimit", brisvane::kMaxInfoBytes, 0, true},
    {"InfoOverItsLimit", brisvane::kMaxInfoBytes + 1, 0, false},
    {"NegativeInfo", -1, 10, false},
    {"NegativeData", 10, -1, false},
    {"DataAtTheLimit", 0, 1000, true},
    {"DataOverTheLimit", 0, 1001, false},
};

class WireLimits : public ::testing::TestWithParam<LengthRow> {
 protected:
  // A limit of 1000 puts the 1000 and 1001 rows on either side of it.
  void SetUp() override { brisvane::setMaxDataBytes(1000); }
  void TearDown() override { brisvane::setMaxDataBytes(0); }
};

TEST_P(WireLimits, BoundTheBlockLengths) {
  EXPECT_EQ(brisvane::blockLengthsAcceptable(GetParam().info, GetParam().data), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Table, WireLimits, ::testing::ValuesIn(kLengths), testsupport::RowName());

// Setting 0 drops the override. The machine running the test may configure its own limit, so the
// built-in default is compared only when the variable is absent; otherwise the limit just has to
// be positive.
TEST(WireLimitsDefault, DataBlocksUpTo1GiBUnlessTheEnvironmentSaysOtherwise) {
  brisvane::setMaxDataBytes(0);
  const char* configured = std::getenv("BRISVANE_MAX_DATA_BYTES");
  if (configured == nullptr) {
    EXPECT_EQ(brisvane::maxDataBytes(), brisvane::kDefaultMaxDataBytes);
  }
  brisvane::setMaxDataBytes(4096);
  EXPECT_EQ(brisvane::maxDataBytes(), 4096);
  brisvane::setMaxDataBytes(0);
  EXPECT_GT(brisvane::maxDataBytes(), 0);
}

}  // namespace
