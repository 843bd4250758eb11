// Signature, delta and patch together: whatever changed between the base and the
// new file, the patch rebuilds the new file exactly, and a small change makes a
// small delta.

#include <gtest/gtest.h>

#include "tests/delta/DeltaTesting.h"
#include "tests/support/RowName.h"

namespace {

using namespace deltatesting;
using brisvane::delta::PatchEnd;
using testsupport::PrintTo;

// One kind of change between two files, and how much delta it may cost.
struct RoundTripRow {
  const char* name;
  Bytes base;
  Bytes newer;
  // The largest delta, as a share of the new file, that this change should need.
  double maxDeltaShare;
};

const std::size_t kSize = 1 << 20;

std::vector<RoundTripRow> rows() {
  // Noise has no repeats, so a small delta can only come from finding the base's own blocks in the
  // new file.
  const Bytes binary = noise(kSize, 1);
  const Bytes words = text(kSize, 2);
  // The shares follow from how much is new. Replacing 4096 bytes of 1 MiB brings in about 0.4
  // percent, well below the 0.03 allowed, while a wholly different file has to be carried in full
  // and may slightly exceed its own size.
  return {
      {"Unchanged", binary, binary, 0.01},
      {"BlockReplacedInMiddle", binary, replaced(binary, kSize / 2, noise(4096, 3)), 0.03},
      {"TextShiftedByInsertion", words, inserted(words, 1000, text(300, 4)), 0.03},
      {"Appended", binary, inserted(binary, kSize, noise(10000, 5)), 0.03},
      {"Prepended", binary, inserted(binary, 0, noise(10000, 6)), 0.03},
      {"Truncated", binary, Bytes(binary.begin(), binary.begin() + kSize / 3), 0.01},
      {"AllDifferent", binary, noise(kSize, 7), 1.01},
      {"EmptyBase", Bytes{}, noise(5000, 8), 1.1},
      {"EmptyNew", binary, Bytes{}, 1.0},
      {"SmallerThanOneBlock", noise(100, 9), noise(100, 10), 1.5},
  };
}

class DeltaRoundTrip : public ::testing::TestWithParam<RoundTripRow> {};

TEST_P(DeltaRoundTrip, RebuildsTheNewFileExactly) {
  const RoundTripRow& row = GetParam();
  const Bytes delta = deltaOf(row.base, row.newer);
  // deltaOf returns no bytes when it fails. A delta that was made has some, even for an empty new
  // file.
  ASSERT_FALSE(delta.empty());
  // The extra 64 bytes cover fixed costs. For EmptyNew the share comes to 0, so they are the whole
  // allowance.
  EXPECT_LE(static_cast<double>(delta.size()), row.maxDeltaShare * static_cast<double>(row.newer.size()) + 64);

  // Single bytes split every multi-byte field of the delta between feeds, 7 cuts at uneven places,
  // and 1 MiB passes most deltas in one piece.
  for (const std::size_t partSize : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    const Patched patched = patch(row.base, delta, row.newer.size(), partSize);
    EXPECT_EQ(patched.end, PatchEnd::Done) << "parts of " << partSize;
    EXPECT_TRUE(patched.output == row.newer) << "parts of " << partSize;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, DeltaRoundTrip, ::testing::ValuesIn(rows()), testsupport::RowName{});

TEST(DeltaRoundTrip, FromFileDescriptorsAsFromMemory) {
  const Bytes base = text(300000, 11);
  const platform::UniqueFd fd = memoryFile(base);
  const auto fromFile = brisvane::delta::makeFileSignature(fd.get());
  ASSERT_TRUE(fromFile.has_value());
  // A signature read through a descriptor must match, byte for byte, one made from memory.
  EXPECT_EQ(*fromFile, signatureOf(base));
}

TEST(DeltaRoundTrip, StopsADeltaThatWouldNotBeSmallerThanItsBound) {
  const Bytes base = noise(kSize, 12);
  const Bytes signature = signatureOf(base);
  const auto loaded = brisvane::delta::LoadedSignature::load(signature, signature.size());
  ASSERT_TRUE(loaded.has_value());
  const Bytes newer = noise(kSize, 13);
  std::uint64_t handed = 0;
  // The two noise files share nothing, so the delta would need about 1 MiB, twice the bound given
  // here.
  const auto end = brisvane::delta::writeDelta(*loaded, memorySource(newer), kSize / 2,
                                               [&handed](std::span<const unsigned char> bytes) {
                                                 handed += bytes.size();
                                                 return true;
                                               });
  EXPECT_EQ(end, brisvane::delta::DeltaEnd::TooLarge);
  // The bound also covers what was handed over before the stop, so the receiver never gets more
  // than it allowed for.
  EXPECT_LE(handed, kSize / 2);
}

TEST(DeltaRoundTrip, ReportsASourceThatCannotBeRead) {
  const Bytes signature = signatureOf(noise(10000, 14));
  const auto loaded = brisvane::delta::LoadedSignature::load(signature, signature.size());
  ASSERT_TRUE(loaded.has_value());
  // A negative count is the source's way to report a failed read. The bound is the largest
  // possible, so the size cannot be what stops the delta.
  const auto end = brisvane::delta::writeDelta(
      *loaded, [](std::span<unsigned char>) { return -1L; }, UINT64_MAX,
      [](std::span<const unsigned char>) { return true; });
  EXPECT_EQ(end, brisvane::delta::DeltaEnd::SourceFailed);
}

}  // namespace
