// How signatures are cut: strong sums as short as the file and its blocks allow,
// never outside what a receiver takes, and a signature a small share of its file.

#include <gtest/gtest.h>

#include "tests/delta/DeltaTesting.h"
#include "tests/support/RowName.h"

namespace {

using namespace deltatesting;
using brisvane::delta::kMaxStrongLength;
using brisvane::delta::kMinBlockLength;
using brisvane::delta::kMinStrongLength;
using brisvane::delta::kSignatureShareInverse;
using brisvane::delta::LoadedSignature;
using brisvane::delta::signatureShape;
using testsupport::PrintTo;

std::uint32_t bigEndianAt(const Bytes& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

struct MadeRow {
  const char* name;
  std::size_t size;
};

class MadeSignature : public ::testing::TestWithParam<MadeRow> {};

TEST_P(MadeSignature, IsCutAsItsShapeSaysAndLoads) {
  const Bytes base = noise(GetParam().size, 1);
  const Bytes signature = signatureOf(base);
  const auto shape = signatureShape(base.size());
  ASSERT_TRUE(shape.has_value());
  ASSERT_GE(signature.size(), 12u);
  EXPECT_EQ(bigEndianAt(signature, 4), shape->blockLength);
  EXPECT_EQ(bigEndianAt(signature, 8), shape->strongLength);
  const std::size_t blocks = (base.size() + shape->blockLength - 1) / shape->blockLength;
  EXPECT_EQ(signature.size(), 12 + blocks * (4 + shape->strongLength));
  EXPECT_TRUE(LoadedSignature::load(signature, signature.size()).has_value());
  if (base.size() >= 64 * 1024) {
    EXPECT_LE(signature.size(), 12 + base.size() / kSignatureShareInverse + 4 + shape->strongLength);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MadeSignature,
                         ::testing::Values(MadeRow{"OneByte", 1}, MadeRow{"SmallFile", 5000},
                                           MadeRow{"SixtyFourKiB", 64 * 1024}, MadeRow{"OneMiB", 1 << 20},
                                           MadeRow{"EightMiB", 8 << 20}),
                         testsupport::RowName{});

struct ShapeRow {
  const char* name;
  std::uint64_t size;
};

class Shape : public ::testing::TestWithParam<ShapeRow> {};

TEST_P(Shape, StaysWithinWhatAReceiverTakes) {
  const auto shape = signatureShape(GetParam().size);
  ASSERT_TRUE(shape.has_value());
  EXPECT_GE(shape->strongLength, kMinStrongLength);
  EXPECT_LE(shape->strongLength, kMaxStrongLength);
  EXPECT_GE(shape->blockLength, kMinBlockLength);
  EXPECT_LE(shape->blockLength, brisvane::delta::kMaxBlockLength);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Shape,
                         ::testing::Values(ShapeRow{"Empty", 0}, ShapeRow{"OneByte", 1}, ShapeRow{"EightMiB", 8 << 20},
                                           ShapeRow{"TwoHundredMiB", 200ull << 20}, ShapeRow{"OneGiB", 1ull << 30},
                                           ShapeRow{"OneTiB", 1ull << 40}, ShapeRow{"OnePiB", 1ull << 50}),
                         testsupport::RowName{});

TEST(Shape, SumsAreShortForTheCommonSizesAndGrowWithTheFile) {
  // A package's files of megabytes need no more than the shortest sum a receiver
  // takes, half of what a fixed 16 bytes cost; a far larger file needs more bits
  // against chance collisions among its many blocks.
  EXPECT_EQ(signatureShape(8 << 20)->strongLength, kMinStrongLength);
  EXPECT_EQ(signatureShape(200ull << 20)->strongLength, kMinStrongLength);
  EXPECT_GT(signatureShape(1ull << 40)->strongLength, kMinStrongLength);
  EXPECT_GE(signatureShape(1ull << 50)->strongLength, signatureShape(1ull << 40)->strongLength);
}

}  // namespace
