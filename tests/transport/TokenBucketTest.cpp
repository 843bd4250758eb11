// The bandwidth cap's token bucket on a clock the test moves: the rate holds over
// every 10 s window, a burst after a pause is bounded, and takers that share one
// bucket get equal shares.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "transport/SendPacer.h"
#include "transport/TokenBucket.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brisvane::SendPacer;
using brisvane::TokenBucket;

struct FakeClock {
  Clock::time_point now{};
  TokenBucket::Clock source() {
    return [this] { return now; };
  }
};

struct Send {
  Clock::duration at;
  std::uint64_t bytes;
};

// The most and the fewest bytes sent in any window of `window` that lies within
// [from, to], stepped by a tenth of a second.
std::pair<std::uint64_t, std::uint64_t> windowExtremes(const std::vector<Send>& sends, Clock::duration from,
                                                       Clock::duration to, Clock::duration window) {
  std::uint64_t most = 0;
  std::uint64_t fewest = UINT64_MAX;
  for (auto start = from; start + window <= to; start += 100ms) {
    std::uint64_t sum = 0;
    for (const Send& send : sends) {
      if (send.at >= start && send.at < start + window) sum += send.bytes;
    }
    most = std::max(most, sum);
    fewest = std::min(fewest, sum);
  }
  return {most, fewest};
}

// A sender that sends as soon as the bucket lets it, in the pacer's chunks.
std::vector<Send> greedySender(FakeClock& clock, SendPacer& pacer, Clock::duration length) {
  std::vector<Send> sends;
  const auto start = clock.now;
  while (clock.now - start < length) {
    clock.now += pacer.take(pacer.chunk());
    sends.push_back({clock.now - start, SendPacer::wireBytes(pacer.chunk())});
  }
  return sends;
}

struct RateRow {
  const char* name;
  std::uint64_t rate;
};

class CapOfRate : public ::testing::TestWithParam<RateRow> {};

TEST_P(CapOfRate, HoldsWithinATenthOverEveryTenSecondWindow) {
  FakeClock clock;
  const std::uint64_t rate = GetParam().rate;
  SendPacer pacer({std::make_shared<TokenBucket>(rate, brisvane::capBurst(rate), clock.source())});
  const auto sends = greedySender(clock, pacer, 60s);
  const auto [most, fewest] = windowExtremes(sends, 0s, 60s, 10s);
  EXPECT_LE(most, rate * 10 * 11 / 10);
  EXPECT_GE(fewest, rate * 10 * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Rates, CapOfRate,
                         ::testing::Values(RateRow{"slowest", 1000}, RateRow{"modem", 4000},
                                           RateRow{"fiveHundredKilobytes", 500000},
                                           RateRow{"twoMegabytes", 2000000}, RateRow{"gigabit", 125000000}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Cap, AfterAPauseLetsOnlyItsBurstGoAtOnce) {
  FakeClock clock;
  TokenBucket bucket(1000000, brisvane::capBurst(1000000), clock.source());
  clock.now += 1h;  // a long pause fills the bucket no further than its burst
  EXPECT_EQ(bucket.take(bucket.burst()), 0ns);
  const auto wait = bucket.take(1000);
  EXPECT_GT(wait, 0ns);
  EXPECT_LE(wait, 1ms + 1us);
}

TEST(Cap, BytesGivenBackAreTakenAgainWithoutWaiting) {
  FakeClock clock;
  TokenBucket bucket(1000, 1000, clock.source());
  EXPECT_EQ(bucket.take(1000), 0ns);
  EXPECT_EQ(bucket.take(500), 500ms);
  bucket.giveBack(500);
  EXPECT_EQ(bucket.take(0), 0ns);
  EXPECT_EQ(bucket.take(1), 1ms);
}

// Eight sites under one total cap (and caps of their own above their share), each
// sending whenever its pacer lets it, in the order their waits end.
TEST(SharedCap, GivesEachOfEightSitesItsFairShare) {
  constexpr std::size_t kSites = 8;
  constexpr std::uint64_t kTotal = 2000000;
  FakeClock clock;
  const auto total = std::make_shared<TokenBucket>(kTotal, brisvane::capBurst(kTotal), clock.source());
  std::vector<std::unique_ptr<SendPacer>> pacers;
  for (std::size_t i = 0; i < kSites; ++i) {
    const std::uint64_t own = 1000000;
    pacers.push_back(std::make_unique<SendPacer>(std::vector<std::shared_ptr<TokenBucket>>{
        std::make_shared<TokenBucket>(own, brisvane::capBurst(own), clock.source()), total}));
  }
  std::vector<Clock::time_point> ready(kSites, clock.now);
  std::vector<std::vector<Send>> sends(kSites);
  const auto start = clock.now;
  while (clock.now - start < 60s) {
    const auto next = static_cast<std::size_t>(std::min_element(ready.begin(), ready.end()) - ready.begin());
    clock.now = ready[next];
    const std::size_t chunk = pacers[next]->chunk();
    ready[next] = clock.now + pacers[next]->take(chunk);
    sends[next].push_back({ready[next] - start, SendPacer::wireBytes(chunk)});
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kSites; ++i) {
    const auto [most, fewest] = windowExtremes(sends[i], 0s, 60s, 10s);
    const std::uint64_t fair = kTotal * 10 / kSites;
    EXPECT_LE(most, fair * 11 / 10) << "site " << i;
    EXPECT_GE(fewest, fair * 9 / 10) << "site " << i;
    for (const Send& send : sends[i]) sum += send.at < 60s ? send.bytes : 0;
  }
  EXPECT_LE(sum, kTotal * 60 * 101 / 100);
}

// A cap protects a link: what it counts is what the bytes cost there.
TEST(Pacer, CountsTheHeadersOfEverySegment) {
  EXPECT_EQ(SendPacer::wireBytes(1), 53u);
  EXPECT_EQ(SendPacer::wireBytes(1448), 1500u);
  EXPECT_EQ(SendPacer::wireBytes(1449), 1553u);
  FakeClock clock;
  SendPacer pacer({std::make_shared<TokenBucket>(1500, 1500, clock.source())});
  EXPECT_EQ(pacer.take(1448), 0ns);
  EXPECT_EQ(pacer.take(1448), 1s);
}

TEST(Pacer, SendsInChunksOfATwentiethOfASecondWithinBounds) {
  FakeClock clock;
  const auto of = [&](std::uint64_t rate) {
    return SendPacer({std::make_shared<TokenBucket>(rate, brisvane::capBurst(rate), clock.source())}).chunk();
  };
  EXPECT_EQ(of(1000), 256u);
  EXPECT_EQ(of(4000), 256u);
  EXPECT_EQ(of(500000), 25000u);
  EXPECT_EQ(of(125000000), 65536u);
}

}  // namespace
