// The kept package's record, read back strictly from the disk.

#include <gtest/gtest.h>

#include "sitecache/CacheIndex.h"
#include "tests/support/RowName.h"

namespace {

using brisvane::CachedFileRecord;
using testsupport::PrintTo;

// Checks that file records written as text read back the same, and that text with one bad line is
// refused as a whole. A line is 64 hex digits, a space, a decimal length, a space and the name,
// closed by a newline. Each bad row breaks one rule of that form or of the list, and expects no
// value at all instead of the lines that were good.
const std::string kDigit64(64, 'a');

TEST(CacheIndex, ReadsBackWhatItWrote) {
  CachedFileRecord first{"setup.exe", 1234, {}};
  first.sha256.fill(0xab);
  // The space in the name shows that the name runs to the end of the line, and a length of 0 is
  // valid.
  CachedFileRecord second{"read me.txt", 0, {}};
  const std::string text = brisvane::formatCacheIndex({first, second});
  const auto read = brisvane::parseCacheIndex(text);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].name, "setup.exe");
  EXPECT_EQ((*read)[0].size, 1234u);
  EXPECT_EQ((*read)[0].sha256, first.sha256);
  EXPECT_EQ((*read)[1].name, "read me.txt");
  // Empty text is a valid record of no files, not a refusal.
  EXPECT_TRUE(brisvane::parseCacheIndex("")->empty());
}

struct BadIndexRow {
  const char* name;
  std::string text;
};

class BadCacheIndex : public ::testing::TestWithParam<BadIndexRow> {};

TEST_P(BadCacheIndex, IsRefusedWhole) { EXPECT_FALSE(brisvane::parseCacheIndex(GetParam().text).has_value()); }

// The oversized length has more than the 20 digits a 64-bit number can have. The repeated name
// carries two lengths, 10 and 11, so a lookup by name would have no single answer.
INSTANTIATE_TEST_SUITE_P(
    Records, BadCacheIndex,
    ::testing::Values(BadIndexRow{"LastLineUnended", kDigit64 + " 10 a.txt"},
                      BadIndexRow{"ShortDigest", std::string(63, 'a') + " 10 a.txt\n"},
                      BadIndexRow{"NotHex", std::string(64, 'g') + " 10 a.txt\n"},
                      BadIndexRow{"NoLength", kDigit64 + "  a.txt\n"},
                      BadIndexRow{"LengthNotANumber", kDigit64 + " 1x a.txt\n"},
                      BadIndexRow{"NegativeLength", kDigit64 + " -1 a.txt\n"},
                      BadIndexRow{"LengthTooLarge", kDigit64 + " 99999999999999999999999 a.txt\n"},
                      BadIndexRow{"NoName", kDigit64 + " 10 \n"},
                      BadIndexRow{"NameWithAFolder", kDigit64 + " 10 ../a.txt\n"},
                      BadIndexRow{"NameWithABackslash", kDigit64 + " 10 a\\b\n"},
                      BadIndexRow{"DotDot", kDigit64 + " 10 ..\n"},
                      BadIndexRow{"ControlCharacter", kDigit64 + " 10 a\tb\n"},
                      BadIndexRow{"SameNameTwice", kDigit64 + " 10 a.txt\n" + kDigit64 + " 11 a.txt\n"}),
    testsupport::RowName{});

}  // namespace
