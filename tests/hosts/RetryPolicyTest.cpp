// Which endings of a push are tried again and which are final, the backoff between
// tries, and the --retry-for durations the command takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hosts/ExitStatus.h"
#include "hosts/RetryPolicy.h"
#include "tests/support/RowName.h"

namespace hosts {
namespace {

using testsupport::PrintTo;
using testsupport::RowName;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct EndingRow {
  const char* name;
  TryEnd end;
  bool retried;
};

class Ending : public ::testing::TestWithParam<EndingRow> {};

TEST_P(Ending, IsRetriedOnlyWhenTheLinkBroke) {
  EXPECT_EQ(retryReason(GetParam().end).has_value(), GetParam().retried);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Ending,
    ::testing::Values(
        EndingRow{"Unreachable", {kExitConnectFailed, TryStage::Connecting, false}, true},
        EndingRow{"Busy", {kExitSiteBusy, TryStage::VersionCheck, false}, true},
        EndingRow{"NotDialled", {kExitConnectFailed, TryStage::Connecting, false, true}, false},
        EndingRow{"ClosedInTheVersionCheck", {kExitConnectionClosed, TryStage::VersionCheck, false}, true},
        EndingRow{"ClosedMidTransfer", {kExitConnectionClosed, TryStage::Transfer, false}, true},
        EndingRow{"SendBrokeMidTransfer", {kExitSendFailed, TryStage::Transfer, false}, true},
        EndingRow{"SilentMidTransfer", {kExitTimedOut, TryStage::Transfer, false}, true},
        // The site goes on installing by itself: a second push would install again.
        EndingRow{"ClosedWhileTheSiteInstalls", {kExitConnectionClosed, TryStage::SiteInstalls, false}, false},
        EndingRow{"SilentWhileTheSiteInstalls", {kExitTimedOut, TryStage::SiteInstalls, false}, false},
        EndingRow{"SiteCouldNotWriteAFile", {kExitSendFailed, TryStage::Transfer, true}, false},
        EndingRow{"Installed", {kExitOk, TryStage::SiteInstalls, false}, false},
        EndingRow{"PackageRefusedBySite", {kExitPackageRefused, TryStage::SiteInstalls, false}, false},
        EndingRow{"SetupRefused", {kExitSetupRefused, TryStage::SiteInstalls, false}, false},
        EndingRow{"NoSiteVersion", {kExitNoSiteVersion, TryStage::VersionCheck, false}, false},
        EndingRow{"Declined", {kExitDeclined, TryStage::VersionCheck, false}, false},
        EndingRow{"NotAllowed", {kExitNotAllowed, TryStage::VersionCheck, false}, false},
        EndingRow{"ProtocolError", {kExitProtocolError, TryStage::Transfer, false}, false},
        EndingRow{"SetupFailed", {kExitSetupFailedRestored, TryStage::SiteInstalls, false}, false},
        EndingRow{"PackageRefusedByConsole", {kExitFailure, TryStage::VersionCheck, false}, false},
        EndingRow{"Interrupted", {kExitInterrupted, TryStage::Transfer, false}, false}),
    RowName{});

struct DurationRow {
  const char* name;
  const char* text;
  std::optional<long long> seconds;
};

class Duration : public ::testing::TestWithParam<DurationRow> {};

TEST_P(Duration, IsReadAsTheOperatorWroteIt) {
  const auto parsed = parseDuration(GetParam().text);
  ASSERT_EQ(parsed.has_value(), GetParam().seconds.has_value()) << GetParam().text;
  if (parsed) {
    EXPECT_EQ(parsed->count(), *GetParam().seconds);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Duration,
    ::testing::Values(DurationRow{"Zero", "0", 0}, DurationRow{"PlainSeconds", "90", 90},
                      DurationRow{"Seconds", "45s", 45}, DurationRow{"Minutes", "15m", 900},
                      DurationRow{"Hours", "1h", 3600}, DurationRow{"HoursAndMinutes", "1h30m", 5400},
                      DurationRow{"Days", "2d", 172800}, DurationRow{"Empty", "", std::nullopt},
                      DurationRow{"UnknownUnit", "5w", std::nullopt}, DurationRow{"Negative", "-5", std::nullopt},
                      DurationRow{"LastNumberWithoutItsUnit", "1h30", std::nullopt},
                      DurationRow{"Fraction", "1.5h", std::nullopt}, DurationRow{"Spaces", "1 h", std::nullopt},
                      DurationRow{"OverAYear", "400d", std::nullopt},
                      DurationRow{"Overflowing", "99999999999999999999", std::nullopt}),
    RowName{});

TEST(DurationText, ReadsBackAsItsDuration) {
  for (const long long value : {0LL, 1LL, 59LL, 60LL, 61LL, 3600LL, 5400LL, 86399LL}) {
    const std::string text = durationText(seconds(value));
    EXPECT_EQ(parseDuration(text), seconds(value)) << text;
  }
  EXPECT_EQ(durationText(seconds(5400)), "1h30m");
}

// The draws are given, so each wait is known: d/2 + draw * d/2.
TEST(Backoff, DoublesUpToItsLongestWithinItsJitter) {
  std::vector<double> draws = {0.0, 0.999, 0.5, 0.0, 0.0, 0.0, 0.0, 0.999};
  std::size_t next = 0;
  RetryBackoff backoff(milliseconds(1000), milliseconds(8000), [&] { return draws[next++ % draws.size()]; });
  const std::vector<std::pair<long long, long long>> expected = {
      {500, 500}, {1000, 2000}, {3000, 3000}, {4000, 4000}, {4000, 4000}, {4000, 4000}, {4000, 4000}, {4000, 8000}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto wait = backoff.next().count();
    EXPECT_GE(wait, expected[i].first) << "wait " << i;
    EXPECT_LE(wait, expected[i].second) << "wait " << i;
  }
}

TEST(Backoff, StartsAgainAfterReset) {
  RetryBackoff backoff(milliseconds(1000), milliseconds(60000), [] { return 0.999999; });
  for (int i = 0; i < 5; ++i) (void)backoff.next();
  EXPECT_GE(backoff.next().count(), 16000);
  backoff.reset();
  EXPECT_LE(backoff.next().count(), 1000);
}

// Jitter spreads consoles that lost one site at once: real draws do not all agree.
TEST(Backoff, TheConsolesDrawsDiffer) {
  std::vector<long long> waits;
  for (int i = 0; i < 8; ++i) {
    RetryBackoff one = consoleBackoff();
    for (int k = 0; k < 3; ++k) (void)one.next();
    waits.push_back(one.next().count());
  }
  for (const long long wait : waits) {
    EXPECT_GE(wait, 4000);
    EXPECT_LE(wait, 8000);
  }
  EXPECT_NE(std::count(waits.begin(), waits.end(), waits.front()), static_cast<long>(waits.size()));
}

// After a break the console finds the link within seconds of its return: its
// waits for an unreachable site double only up to 4 s, those for a busy one to 60.
TEST(Backoff, ABrokenLinksWaitsStayWithinFourSecondsABusySitesGrowToAMinute) {
  struct Row {
    const char* name;
    RetryBackoff (*make)();
    long long longestMs;
  };
  for (const Row& row : {Row{"broken link", brokenLinkBackoff, 4000}, Row{"busy", consoleBackoff, 60000}}) {
    RetryBackoff backoff = row.make();
    long long longest = 0;
    for (int i = 0; i < 40; ++i) longest = std::max<long long>(longest, backoff.next().count());
    EXPECT_LE(longest, row.longestMs) << row.name;
    EXPECT_GE(longest, row.longestMs / 2) << row.name;
  }
}

}  // namespace
}  // namespace hosts
