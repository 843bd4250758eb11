// The rates --bwlimit and --total-bwlimit take: bytes a second with decimal or
// binary multipliers, and what they refuse.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/RateOption.h"
#include "tests/support/RowName.h"

namespace hosts {
namespace {

using testsupport::PrintTo;

struct RateRow {
  const char* name;
  const char* text;
  std::optional<std::uint64_t> rate;
};

class Rate : public ::testing::TestWithParam<RateRow> {};

TEST_P(Rate, IsReadInBytesASecond) { EXPECT_EQ(parseRate(GetParam().text), GetParam().rate) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Texts, Rate,
    ::testing::Values(RateRow{"Bytes", "250000", 250000}, RateRow{"Kilo", "500k", 500000},
                      RateRow{"Mega", "2M", 2000000}, RateRow{"Giga", "1G", 1000000000},
                      RateRow{"Kibi", "64Ki", 65536}, RateRow{"Mebi", "2Mi", 2097152},
                      RateRow{"Gibi", "1Gi", 1073741824}, RateRow{"Lowest", "1k", 1000},
                      RateRow{"BelowTheLowest", "999", std::nullopt}, RateRow{"Zero", "0", std::nullopt},
                      RateRow{"Empty", "", std::nullopt}, RateRow{"UnitAlone", "k", std::nullopt},
                      RateRow{"LowerCaseMega", "2m", std::nullopt}, RateRow{"Bits", "2Mbit", std::nullopt},
                      RateRow{"Fraction", "1.5M", std::nullopt}, RateRow{"Negative", "-5k", std::nullopt},
                      RateRow{"BeyondTheHighest", "1001G", std::nullopt},
                      RateRow{"Overflowing", "99999999999999999999999", std::nullopt}),
    testsupport::RowName());

}  // namespace
}  // namespace hosts
