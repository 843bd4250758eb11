// When compression and deltas pay, and when a package goes whole.

#include <gtest/gtest.h>

#include "delta/TransferPolicy.h"
#include "tests/support/RowName.h"

namespace {

using brisvane::delta::CompressionSample;
using testsupport::PrintTo;

constexpr double kMegabyte = 1e6;
constexpr double kModem = 56000.0 / 8;
constexpr double kRural = 2e6 / 8;
constexpr double kLoopback = 3e9;

struct CompressionRow {
  const char* name;
  CompressionSample sample;
  // Zero stands for a link that hasn't been measured. It counts as slow, so compression and deltas
  // are still used.
  double link;
  bool pays;
};

// 1 MB sampled, compressed at 400 MB/s unless said otherwise.
CompressionSample sample(double ratio, double bytesPerSecond = 400 * kMegabyte) {
  // The order is bytes read, bytes after compression, seconds taken: sample(0.5, 100 MB/s) gives
  // 1000000, 500000 and 0.01.
  return {1000000, static_cast<std::uint64_t>(ratio * 1000000), 1000000 / bytesPerSecond};
}

class CompressionChoice : public ::testing::TestWithParam<CompressionRow> {};

TEST_P(CompressionChoice, PaysOnlyWhereTheDataShrinksAndTheLinkIsSlower) {
  EXPECT_EQ(brisvane::delta::compressionPays(GetParam().sample, GetParam().link), GetParam().pays);
}

// The two rows at 89 and 91 MB/s pin the switch for a compressor of 100 MB/s: it lies a little
// below the compressor's own rate. BarelyShrinksOverModem shows that saving 5 % isn't enough even
// on the slowest link, so some margin is needed there too.
INSTANTIATE_TEST_SUITE_P(
    Links, CompressionChoice,
    ::testing::Values(CompressionRow{"TextOverModem", sample(0.3), kModem, true},
                      CompressionRow{"TextOverRural", sample(0.3), kRural, true},
                      CompressionRow{"TextOverLoopback", sample(0.3), kLoopback, false},
                      CompressionRow{"NoiseOverModem", sample(1.0), kModem, false},
                      CompressionRow{"BarelyShrinksOverModem", sample(0.95), kModem, false},
                      CompressionRow{"TextOnAnUnmeasuredLink", sample(0.3), 0, true},
                      CompressionRow{"LinkJustBelowTheCompressor", sample(0.5, 100 * kMegabyte), 89 * kMegabyte, true},
                      CompressionRow{"LinkJustAboveTheCompressor", sample(0.5, 100 * kMegabyte), 91 * kMegabyte, false},
                      CompressionRow{"NothingSampled", CompressionSample{}, kModem, false}),
    testsupport::RowName{});

struct DeltaTrialRow {
  const char* name;
  std::uint64_t size;
  double link;
  bool worth;
};

class DeltaTrial : public ::testing::TestWithParam<DeltaTrialRow> {};

TEST_P(DeltaTrial, IsAskedForOnlyWhereItCanSave) {
  // This rate lies between the modem's 7000 bytes per second and the loopback's 3e9, so the link
  // decides for the 50 MiB file.
  constexpr double kDeltaRate = 200 * kMegabyte;
  EXPECT_EQ(brisvane::delta::deltaWorthTrying(GetParam().size, GetParam().link, kDeltaRate), GetParam().worth);
}

// SmallestWorthOne has exactly the minimum size, so that bound is inclusive. The 4096-byte file
// fails on size alone, as the link is the same.
INSTANTIATE_TEST_SUITE_P(Files, DeltaTrial,
                         ::testing::Values(DeltaTrialRow{"LargeFileOverModem", 50 << 20, kModem, true},
                                           DeltaTrialRow{"LargeFileOverLoopback", 50 << 20, kLoopback, false},
                                           DeltaTrialRow{"SmallFileOverModem", 4 << 10, kModem, false},
                                           DeltaTrialRow{"SmallestWorthOne", brisvane::delta::kMinDeltaFileSize, kModem, true},
                                           DeltaTrialRow{"UnmeasuredLink", 50 << 20, 0, true}),
                         testsupport::RowName{});

// A tie goes whole: at equal size a delta saves nothing.
TEST(DeltaChoice, ADeltaGoesOnlyWhenSmallerThanTheWhole) {
  EXPECT_TRUE(brisvane::delta::deltaPays(99, 100));
  EXPECT_FALSE(brisvane::delta::deltaPays(100, 100));
  EXPECT_FALSE(brisvane::delta::deltaPays(150, 100));
}

// The ten files of 100 bytes use up the tally's total of 1000, with 5 bytes sent for each, so good
// results must keep it trying to the very end.
TEST(DeltaTally, KeepsTryingWhileDeltasSave) {
  brisvane::delta::DeltaTally tally(1000);
  for (int file = 0; file < 10; ++file) {
    tally.record(100, 5);
    EXPECT_TRUE(tally.keepTrying()) << file;
  }
}

// After the first file 90 % of the tried bytes were sent, but only 100 of 1000 have been seen.
// After the second it is 280 of 300, and with that much of the package seen the tally gives up.
TEST(DeltaTally, GoesWholeOnceMostOfWhatWasTriedChanged) {
  brisvane::delta::DeltaTally tally(1000);
  tally.record(100, 90);
  EXPECT_TRUE(tally.keepTrying()) << "too early to judge";
  tally.record(200, 190);
  EXPECT_FALSE(tally.keepTrying());
}

// Of 410 bytes tried 30 were sent, about 7 %. Counted by files, half would have changed whole.
TEST(DeltaTally, JudgesBySentBytesNotByFiles) {
  brisvane::delta::DeltaTally tally(1000);
  tally.record(10, 10);    // a small file that changed whole
  tally.record(400, 20);   // a large one that hardly changed
  EXPECT_TRUE(tally.keepTrying());
}

}  // namespace
