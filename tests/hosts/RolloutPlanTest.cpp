// The waves of a staged rollout: how many sites each gets, how shares round, where
// the canary stands, and the wave lists the command refuses.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/RolloutPlan.h"
#include "tests/support/RowName.h"

namespace hosts {
namespace {

using testsupport::PrintTo;

struct PlanRow {
  const char* name;
  std::size_t sites;
  // Zero asks for no canary. A count above `sites` is cut to the number of sites, as the row with
  // 5 of 3 shows.
  int canary;
  // Shares are cumulative percentages of all sites, not sizes of single waves. With no shares,
  // whatever the canary leaves goes out as one wave.
  std::vector<int> waves;
  // Without a value the rows expect an allowance of 0 for the canary and 10 for the other waves. A
  // value replaces both, so 25 also applies to the canary.
  std::optional<int> maxFailures;
  // Each wave as its size and its allowed share; the first is the canary when one was asked.
  std::vector<std::pair<std::size_t, int>> expected;
};

class Plan : public ::testing::TestWithParam<PlanRow> {};

TEST_P(Plan, GivesEachWaveItsSitesInOrder) {
  const PlanRow& row = GetParam();
  RolloutOptions options;
  options.canary = row.canary;
  options.waves = row.waves;
  options.maxFailuresPercent = row.maxFailures;
  const auto plan = planRollout(row.sites, options);
  // This must stop the test on a mismatch, because the loop below indexes `expected` by the plan's
  // own wave numbers.
  ASSERT_EQ(plan.size(), row.expected.size());
  // Running total of the sites handed out so far. Comparing it with each wave's `first` catches
  // gaps and overlaps, and after the loop it must equal the number of sites.
  std::size_t next = 0;
  for (std::size_t w = 0; w < plan.size(); ++w) {
    EXPECT_EQ(plan[w].first, next) << "wave " << w << " follows the one before it";
    EXPECT_EQ(plan[w].count, row.expected[w].first) << "wave " << w;
    EXPECT_EQ(plan[w].maxFailuresPercent, row.expected[w].second) << "wave " << w;
    // Only the first wave may carry the canary mark, and only when one was asked for.
    EXPECT_EQ(plan[w].canary, w == 0 && row.canary > 0) << "wave " << w;
    next += plan[w].count;
  }
  EXPECT_EQ(next, row.sites) << "every site is in exactly one wave";
}

// Each share is turned into a running total, rounded up, and the wave gets what the earlier waves
// have not covered. For 7 sites, 10% is 0.7 and becomes 1, 50% is 3.5 and becomes 4, so the second
// wave adds 3, and 100% adds the last 3. The canary counts as covered: with 10 sites and a canary
// of 2, the 10% share is 1 site, adds nothing and is left out. For no sites the plan is empty,
// even with a canary asked.
INSTANTIATE_TEST_SUITE_P(
    Table, Plan,
    ::testing::Values(
        PlanRow{"canary_then_the_rest", 10, 1, {}, std::nullopt, {{1, 0}, {9, 10}}},
        PlanRow{"even_shares", 20, 0, {10, 50, 100}, std::nullopt, {{2, 10}, {8, 10}, {10, 10}}},
        PlanRow{"shares_round_up", 7, 0, {10, 50, 100}, std::nullopt, {{1, 10}, {3, 10}, {3, 10}}},
        PlanRow{"canary_counts_towards_the_first_share", 20, 1, {10, 50, 100}, std::nullopt,
                {{1, 0}, {1, 10}, {8, 10}, {10, 10}}},
        PlanRow{"a_share_the_canary_covers_adds_no_wave", 10, 2, {10, 50, 100}, std::nullopt,
                {{2, 0}, {3, 10}, {5, 10}}},
        PlanRow{"shares_of_fewer_sites_than_waves", 2, 0, {10, 20, 50, 100}, std::nullopt, {{1, 10}, {1, 10}}},
        PlanRow{"a_canary_of_every_site", 3, 5, {50, 100}, std::nullopt, {{3, 0}}},
        PlanRow{"max_failures_for_every_wave", 10, 1, {50, 100}, 25, {{1, 25}, {4, 25}, {5, 25}}},
        PlanRow{"only_max_failures_is_one_wave", 4, 0, {}, 50, {{4, 50}}},
        PlanRow{"no_sites", 0, 1, {50, 100}, std::nullopt, {}}),
    testsupport::RowName());

struct WaveListRow {
  const char* name;
  const char* text;
  // Empty for a text that must be refused.
  std::optional<std::vector<int>> shares;
};

class WaveList : public ::testing::TestWithParam<WaveListRow> {};

TEST_P(WaveList, ReadsRisingSharesThatEndAtAll) {
  std::string why;
  const auto shares = parseWaveList(GetParam().text, why);
  EXPECT_EQ(shares, GetParam().shares) << why;
  // The reason must be filled exactly when no list comes back, so an accepted list has to leave
  // `why` empty.
  EXPECT_EQ(why.empty(), shares.has_value()) << "a refusal tells why: " << why;
}

// A list is accepted only if its shares rise strictly, start above 0 and end at exactly 100. The
// percent sign is optional, but an empty item is refused wherever it stands, including after a
// last comma.
INSTANTIATE_TEST_SUITE_P(
    Table, WaveList,
    ::testing::Values(WaveListRow{"with_signs", "10%,50%,100%", std::vector<int>{10, 50, 100}},
                      WaveListRow{"without_signs", "25,100", std::vector<int>{25, 100}},
                      WaveListRow{"all_at_once", "100%", std::vector<int>{100}},
                      WaveListRow{"not_ending_at_all", "10%,50%", std::nullopt},
                      WaveListRow{"falling", "50%,10%,100%", std::nullopt},
                      WaveListRow{"repeated", "50%,50%,100%", std::nullopt},
                      WaveListRow{"zero", "0%,100%", std::nullopt},
                      WaveListRow{"over_all", "50%,150%", std::nullopt},
                      WaveListRow{"empty_item", "10%,,100%", std::nullopt},
                      WaveListRow{"trailing_comma", "100%,", std::nullopt},
                      WaveListRow{"words", "half,100%", std::nullopt},
                      WaveListRow{"empty", "", std::nullopt}),
    testsupport::RowName());

// The second argument is the least value accepted and 100 is the greatest. That is why "0" is
// refused with a least of 1 while "0%" passes with 0.
TEST(Percent, ReadsAShareWithOrWithoutItsSign) {
  EXPECT_EQ(parsePercent("0%", 0), 0);
  EXPECT_EQ(parsePercent("25", 0), 25);
  EXPECT_EQ(parsePercent("100%", 1), 100);
  EXPECT_EQ(parsePercent("0", 1), std::nullopt) << "below the least allowed";
  EXPECT_EQ(parsePercent("101%", 0), std::nullopt);
  EXPECT_EQ(parsePercent("-5", 0), std::nullopt);
  EXPECT_EQ(parsePercent("5%%", 0), std::nullopt);
  EXPECT_EQ(parsePercent("%", 0), std::nullopt);
}

struct ThresholdRow {
  const char* name;
  std::size_t failed, count;
  int percent;
  bool within;
};

class Threshold : public ::testing::TestWithParam<ThresholdRow> {};

TEST_P(Threshold, AllowsAtMostItsShare) {
  EXPECT_EQ(withinThreshold(GetParam().failed, GetParam().count, GetParam().percent), GetParam().within);
}

// The limit itself is still within: 1 of 10 is exactly 10% and passes, while 1 of 5 is 20% and
// does not. At 0% a single failure is too many.
INSTANTIATE_TEST_SUITE_P(Table, Threshold,
                         ::testing::Values(ThresholdRow{"none_failed_none_allowed", 0, 1, 0, true},
                                           ThresholdRow{"one_failed_none_allowed", 1, 5, 0, false},
                                           ThresholdRow{"ten_per_cent_of_five_allows_none", 1, 5, 10, false},
                                           ThresholdRow{"ten_per_cent_of_ten_allows_one", 1, 10, 10, true},
                                           ThresholdRow{"two_of_ten_over_ten_per_cent", 2, 10, 10, false},
                                           ThresholdRow{"all_allowed", 4, 4, 100, true}),
                         testsupport::RowName());

}  // namespace
}  // namespace hosts
