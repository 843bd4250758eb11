// Pieces compressed and back, and frames from a peer that must not be believed.

#include <gtest/gtest.h>

#include <zstd.h>

#include "delta/Compression.h"
#include "delta/CompressionSampler.h"
#include "tests/delta/DeltaTesting.h"
#include "tests/support/RowName.h"

namespace {

using namespace deltatesting;
using brisvane::delta::Compressor;
using brisvane::delta::Decompressor;
using testsupport::PrintTo;

TEST(Compression, RoundTripsPiecesOfEveryKind) {
  Compressor compressor;
  Decompressor decompressor;
  // The same compressor and decompressor serve every piece, so state left over from one would
  // spoil the next. The empty piece must also give a frame, not a failure.
  for (const Bytes& piece : {Bytes{}, noise(1, 1), text(1 << 20, 2), noise(1 << 20, 3), Bytes(1 << 20, 0)}) {
    const auto frame = compressor.compress(piece);
    ASSERT_TRUE(frame.has_value());
    // The limit is exactly the piece's length, which must still be accepted; the LongerThanAllowed
    // row tries one byte less.
    const auto back = decompressor.decompress(*frame, piece.size());
    ASSERT_TRUE(back.has_value()) << piece.size();
    EXPECT_TRUE(*back == piece);
  }
}

TEST(Compression, TextShrinksAndNoiseDoesNot) {
  Compressor compressor;
  EXPECT_LT(compressor.compress(text(1 << 20, 4))->size(), (1u << 20) / 3);
  // Random bytes cannot be packed, and the frame's own header comes on top, so the result is
  // longer than the piece.
  EXPECT_GT(compressor.compress(noise(1 << 20, 5))->size(), (1u << 20));
}

// A frame whose header claims no length: zstd's streaming form.
Bytes frameWithoutLength(const Bytes& piece) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  // ZSTD_compress2 sees the whole input and would otherwise write its length into the header.
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  // The worst-case size, so one call is sure to have enough room.
  Bytes frame(ZSTD_compressBound(piece.size()));
  const std::size_t length = ZSTD_compress2(context, frame.data(), frame.size(), piece.data(), piece.size());
  ZSTD_freeCCtx(context);
  // zstd returns a length or an error code in the same number, so it must be tested before it is
  // used as a size.
  frame.resize(ZSTD_isError(length) ? 0 : length);
  return frame;
}

// A frame and the output limit it is offered with.
struct FrameRow {
  const char* name;
  Bytes frame;
  std::size_t maxBytes;
};

std::vector<FrameRow> badFrames() {
  Compressor compressor;
  const Bytes piece = text(100000, 6);
  // A frame that would be accepted. Several rows spoil it in one way each, so a refusal can be put
  // down to that one change.
  const Bytes good = *compressor.compress(piece);
  Bytes corrupt = good;
  // Flips every bit of one byte far behind the header, so the damage lies in the compressed data.
  corrupt[corrupt.size() / 2] ^= 0xff;
  return {
      {"Empty", Bytes{}, 1 << 20},
      {"NotAFrame", noise(1000, 7), 1 << 20},
      {"Truncated", Bytes(good.begin(), good.end() - 5), 1 << 20},
      {"TwoFrames", inserted(good, good.size(), good), 1 << 20},
      {"TrailingBytes", inserted(good, good.size(), Bytes(3, 0)), 1 << 20},
      {"LongerThanAllowed", good, piece.size() - 1},
      {"LengthNotDeclared", frameWithoutLength(piece), 1 << 20},
      {"CorruptBody", corrupt, 1 << 20},
  };
}

class HostileFrame : public ::testing::TestWithParam<FrameRow> {};

TEST_P(HostileFrame, IsRefused) {
  Decompressor decompressor;
  EXPECT_FALSE(decompressor.decompress(GetParam().frame, GetParam().maxBytes).has_value());
}

INSTANTIATE_TEST_SUITE_P(Frames, HostileFrame, ::testing::ValuesIn(badFrames()), testsupport::RowName{});

TEST(CompressionSampler, SeesWhetherAFileShrinks) {
  Compressor compressor;
  Bytes mixed = text(4 << 20, 8);
  const platform::UniqueFd words = memoryFile(mixed);
  const auto wordSample = brisvane::delta::sampleCompression(words.get(), mixed.size(), compressor);
  ASSERT_TRUE(wordSample.has_value());
  // Three slices stand for the whole 4 MiB file; the rest is not read for the estimate.
  EXPECT_EQ(wordSample->bytes, 3 * brisvane::delta::kSampleSliceBytes);
  EXPECT_LT(wordSample->ratio(), 0.5);

  const Bytes random = noise(4 << 20, 9);
  const platform::UniqueFd noiseFile = memoryFile(random);
  const auto noiseSample = brisvane::delta::sampleCompression(noiseFile.get(), random.size(), compressor);
  ASSERT_TRUE(noiseSample.has_value());
  // The ratio is compressed size over sampled size, so data that does not shrink comes out near 1.
  EXPECT_GT(noiseSample->ratio(), 0.99);
}

TEST(CompressionSampler, ReadsASmallFileOnceWholeAndAnEmptyOneNotAtAll) {
  Compressor compressor;
  const Bytes small = text(1000, 10);
  const platform::UniqueFd fd = memoryFile(small);
  // The count equals the file's 1000 bytes, so no part was sampled twice.
  EXPECT_EQ(brisvane::delta::sampleCompression(fd.get(), small.size(), compressor)->bytes, small.size());
  const platform::UniqueFd empty = memoryFile(Bytes{});
  // An empty file gives a sample of 0 bytes, which is not a failure.
  EXPECT_EQ(brisvane::delta::sampleCompression(empty.get(), 0, compressor)->bytes, 0u);
}

TEST(CompressionSampler, FailsOnAFileShorterThanItsSize) {
  Compressor compressor;
  const Bytes small = text(1000, 11);
  const platform::UniqueFd fd = memoryFile(small);
  // The caller claims 1 MiB but the file ends after 1000 bytes. That gives no sample at all, not
  // one made from what was there.
  EXPECT_FALSE(brisvane::delta::sampleCompression(fd.get(), 1 << 20, compressor).has_value());
}

}  // namespace
