// Packets in words: the lines the packet monitor prints.

#include <gtest/gtest.h>

#include <string>

#include "endpoint/PacketDescription.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::PrintTo;

struct DescriptionRow {
  const char* name;
  int type;
  std::string info;  // empty: no block
  std::string data;
  std::string expected;
};

const DescriptionRow kDescriptionRows[] = {
    {"ControlPacket", 100, "", "", "100 (version request) info 0 data 0"},
    {"InfoWithItsTerminator", 101, std::string("VERSION 1.2\0", 12), "",
     "101 (version reply) info 12 data 0 \"VERSION 1.2\""},
    {"InfoWithoutATerminator", 204, "RESULT SUC", "", "204 (update done) info 10 data 0 \"RESULT SUC\""},
    {"UnknownType", 999, "", "", "999 info 0 data 0"},
    {"StatePacket", 214, "", "", "214 (state: setup succeeded) info 0 data 0"},
    {"ControlBytesAndQuotesAreEscaped", 300, std::string("a\"b\\c\n\x1b[2J\0z\0", 13), "",
     "300 info 13 data 0 \"a\\\"b\\\\c\\x0a\\x1b[2J\\x00z\""},
    {"BytesAboveAsciiAreEscaped", 300, "\xc3\xa9\x9b", "", "300 info 3 data 0 \"\\xc3\\xa9\\x9b\""},
    {"ShortDataInHex", 102, "F", std::string("\x00\xff\x10", 3), "102 (file) info 1 data 3 \"F\" 00 ff 10"},
    {"LongDataShowsItsFirstBytes", 102, "", std::string(20, 'A'),
     "102 (file) info 0 data 20 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 ..."},
};

class Descriptions : public ::testing::TestWithParam<DescriptionRow> {};

TEST_P(Descriptions, AreTheRowsLine) {
  const DescriptionRow& row = GetParam();
  std::string info = row.info;
  std::string data = row.data;
  const Network_Packet packet{row.type, static_cast<std::int32_t>(info.size()), static_cast<std::int32_t>(data.size()),
                              data.empty() ? nullptr : data.data(), info.empty() ? nullptr : info.data()};
  EXPECT_EQ(brisvane::describePacket(packet), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Descriptions, ::testing::ValuesIn(kDescriptionRows), testsupport::RowName());

TEST(PacketDescription, ALongInfoBlockIsCutAfterItsFirstKilobyte) {
  std::string info(brisvane::kDescribedInfoBytes + 5, 'i');
  const Network_Packet packet{101, static_cast<std::int32_t>(info.size()), 0, nullptr, info.data()};
  const std::string line = brisvane::describePacket(packet);
  EXPECT_EQ(line,
            "101 (version reply) info 1029 data 0 \"" + std::string(brisvane::kDescribedInfoBytes, 'i') + "\" ...");
}

TEST(PacketDescription, EveryTypeOfTheConversationHasAName) {
  for (const int type : {100, 101, 102, 103, 106, 107, 108, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211,
                         212, 213, 214, 218}) {
    EXPECT_NE(brisvane::packetTypeName(type), nullptr) << type;
  }
  for (const int type : {0, 99, 104, 105, 215, 216, 217, 219, -1}) {
    EXPECT_EQ(brisvane::packetTypeName(type), nullptr) << type;
  }
}

}  // namespace
