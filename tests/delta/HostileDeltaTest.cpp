// Signatures and deltas from a peer: a bad one is refused without librsync being
// led to allocate, read or write beyond the bounds the receiver gave.

#include <gtest/gtest.h>

#include "tests/delta/DeltaTesting.h"
#include "tests/support/RowName.h"

namespace {

using namespace deltatesting;
using brisvane::delta::LoadedSignature;
using brisvane::delta::PatchEnd;
using testsupport::PrintTo;

// Writes the top byte first, with the width in bytes: 2048 in 4 bytes uses shifts 24, 16, 8 and 0
// and gives 00 00 08 00. The shift has to be signed, as the loop ends when it drops below zero.
void putBigEndian(Bytes& bytes, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// The 12 bytes in front of a signature's records. The values go in unchecked, so a row can put one
// bad field among good ones.
Bytes header(std::uint32_t magic, std::uint32_t blockLength, std::uint32_t strongLength) {
  Bytes bytes;
  putBigEndian(bytes, magic, 4);
  putBigEndian(bytes, blockLength, 4);
  putBigEndian(bytes, strongLength, 4);
  return bytes;
}

// Appends filler records. The length of a record is 4 bytes of weak sum plus the strong sum, so 16
// goes with 20 and 7 with 11. Keeping the two in step leaves the header's field as the only reason
// for a refusal.
Bytes withRecords(Bytes bytes, std::size_t records, std::size_t recordLength) {
  bytes.resize(bytes.size() + records * recordLength, 0x5a);
  return bytes;
}

struct SignatureRow {
  const char* name;
  Bytes bytes;
  // The receiver's limit on the signature's length, passed to load beside the bytes.
  std::size_t maxBytes;
};

// The rows with a made-up header carry four complete records, so their length agrees with the
// header. The others cut a good signature: to 8 of its 12 header bytes, or by 3 bytes, which
// leaves the last record incomplete. LongerThanAllowed is intact and fails only because its limit
// is one byte below its size.
std::vector<SignatureRow> badSignatures() {
  const Bytes good = signatureOf(noise(100000, 1));
  return {
      {"Empty", Bytes{}, 1 << 20},
      {"ShortHeader", Bytes(good.begin(), good.begin() + 8), 1 << 20},
      {"Md4Sums", withRecords(header(RS_MD4_SIG_MAGIC, 2048, 16), 4, 20), 1 << 20},
      {"RollingMd4Sums", withRecords(header(RS_RK_MD4_SIG_MAGIC, 2048, 16), 4, 20), 1 << 20},
      {"DeltaMagic", withRecords(header(RS_DELTA_MAGIC, 2048, 16), 4, 20), 1 << 20},
      {"BlockOfZero", withRecords(header(RS_RK_BLAKE2_SIG_MAGIC, 0, 16), 4, 20), 1 << 20},
      {"HugeBlock", withRecords(header(RS_RK_BLAKE2_SIG_MAGIC, 0x7fffffff, 16), 4, 20), 1 << 20},
      {"StrongSumOfZero", withRecords(header(RS_RK_BLAKE2_SIG_MAGIC, 2048, 0), 4, 4), 1 << 20},
      {"StrongSumTooShort", withRecords(header(RS_RK_BLAKE2_SIG_MAGIC, 2048, 7), 4, 11), 1 << 20},
      {"StrongSumTooLong", withRecords(header(RS_RK_BLAKE2_SIG_MAGIC, 2048, 64), 4, 68), 1 << 20},
      {"PartOfARecord", Bytes(good.begin(), good.end() - 3), 1 << 20},
      {"LongerThanAllowed", good, good.size() - 1},
  };
}

class HostileSignature : public ::testing::TestWithParam<SignatureRow> {};

TEST_P(HostileSignature, IsRefused) {
  const SignatureRow& row = GetParam();
  EXPECT_FALSE(LoadedSignature::load(row.bytes, row.maxBytes).has_value());
}

INSTANTIATE_TEST_SUITE_P(Signatures, HostileSignature, ::testing::ValuesIn(badSignatures()), testsupport::RowName{});

// The counterpart of LongerThanAllowed: the same signature loads when the limit equals its size,
// so the limit is inclusive. It also shows that the cut rows are refused for the cut and not for
// the data they started from.
TEST(HostileSignature, AGoodOneWithinItsBoundLoads) {
  const Bytes good = signatureOf(noise(100000, 1));
  EXPECT_TRUE(LoadedSignature::load(good, good.size()).has_value());
}

// librsync's delta commands: a literal's length, or a copy's place and length,
// each as a big-endian number of 1, 2, 4 or 8 bytes after the command byte.
constexpr unsigned char kEnd = 0x00;
// The command byte fixes the width of the numbers after it: one of 8 bytes here, two of 8 for
// kCopy8x8, two of 4 for kCopy4x4.
constexpr unsigned char kLiteral8 = 0x44;
constexpr unsigned char kCopy8x8 = 0x54;
constexpr unsigned char kCopy4x4 = 0x4f;

// A delta opens with its 4-byte magic. The helpers below take the bytes by value and return them
// longer, so calls nest in the order of the commands.
Bytes deltaStart() {
  Bytes bytes;
  putBigEndian(bytes, RS_DELTA_MAGIC, 4);
  return bytes;
}

// The width must be the one the command stands for, 4 with kCopy4x4 and 8 with kCopy8x8, or
// librsync would read the numbers at the wrong places. Place and length aren't checked against any
// base.
Bytes copy(Bytes bytes, unsigned char command, std::uint64_t place, std::uint64_t length, int width) {
  bytes.push_back(command);
  putBigEndian(bytes, place, width);
  putBigEndian(bytes, length, width);
  return bytes;
}

// The declared length and the number of bytes supplied are separate so that they can disagree.
Bytes literal(Bytes bytes, std::uint64_t declared, std::size_t given) {
  bytes.push_back(kLiteral8);
  putBigEndian(bytes, declared, 8);
  bytes.resize(bytes.size() + given, 'x');
  return bytes;
}

Bytes ended(Bytes bytes) {
  bytes.push_back(kEnd);
  return bytes;
}

struct DeltaRow {
  const char* name;
  Bytes delta;
  // Any one of these ends passes. Rows list two where a bad copy may be caught at more than one
  // point.
  std::vector<PatchEnd> allowed;
};

// The base is 65536 bytes and the output bound 102400, so one copy of the whole base fits and a
// second one doesn't.
const std::size_t kBase = 64 << 10;
const std::uint64_t kMaxOutput = 100 << 10;

// The copies are wrong in different ways: one starts past the base, one has 10 bytes inside it and
// 90 beyond, and one starts at 2^64 - 6, which is -6 when read as signed. The exabyte literal
// comes with 200 KiB of real data, twice the bound, so the limit is reached by bytes that arrive.
// The literal of 5000 gets only 100, so the end byte counts as data and the input runs out.
std::vector<DeltaRow> badDeltas() {
  const Bytes good = deltaOf(noise(kBase, 2), noise(kBase, 3));
  return {
      {"Empty", Bytes{}, {PatchEnd::BadDelta}},
      {"NotADelta", noise(5000, 4), {PatchEnd::BadDelta}},
      {"Truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)), {PatchEnd::BadDelta}},
      {"NoEndCommand", Bytes(good.begin(), good.end() - 1), {PatchEnd::BadDelta}},
      {"BytesAfterTheEnd", inserted(good, good.size(), Bytes(10, 1)), {PatchEnd::BadDelta}},
      {"CopyBeyondTheBase", ended(copy(deltaStart(), kCopy4x4, kBase + 100, 100, 4)), {PatchEnd::BaseFailed, PatchEnd::BadDelta}},
      {"CopyRunningPastTheBase", ended(copy(deltaStart(), kCopy4x4, kBase - 10, 100, 4)), {PatchEnd::BaseFailed, PatchEnd::BadDelta}},
      {"CopyFromANegativePlace", ended(copy(deltaStart(), kCopy8x8, ~std::uint64_t{0} - 5, 100, 8)), {PatchEnd::BaseFailed, PatchEnd::BadDelta}},
      {"CopyOfATerabyte", ended(copy(deltaStart(), kCopy8x8, 0, std::uint64_t{1} << 40, 8)), {PatchEnd::TooLarge, PatchEnd::BaseFailed}},
      {"CopiesRepeatedPastTheBound",
       [] {
         Bytes delta = deltaStart();
         // Each copy is valid alone. Ten of them ask for 640 KiB from a delta of 95 bytes, and the
         // second already passes the bound.
         for (int i = 0; i < 10; ++i) delta = copy(delta, kCopy4x4, 0, kBase, 4);
         return ended(delta);
       }(),
       {PatchEnd::TooLarge}},
      {"LiteralOfAnExabyte", literal(deltaStart(), std::uint64_t{1} << 60, 200 << 10), {PatchEnd::TooLarge}},
      {"LiteralLongerThanWhatCame", ended(literal(deltaStart(), 5000, 100)), {PatchEnd::BadDelta}},
  };
}

class HostileDelta : public ::testing::TestWithParam<DeltaRow> {};

TEST_P(HostileDelta, EndsWithinItsBounds) {
  const DeltaRow& row = GetParam();
  // Parts of 3 bytes split the magic and the commands' numbers across calls, while 1 MiB takes
  // each of these deltas in one. The bounds must hold either way.
  for (const std::size_t partSize : {std::size_t{3}, std::size_t{1} << 20}) {
    const Patched patched = patch(noise(kBase, 2), row.delta, kMaxOutput, partSize);
    EXPECT_NE(std::find(row.allowed.begin(), row.allowed.end(), patched.end), row.allowed.end())
        << "ended " << static_cast<int>(patched.end) << " in parts of " << partSize;
    // Checked for failed patches too, since output may have been written before the end was
    // reached.
    EXPECT_LE(patched.output.size(), kMaxOutput);
  }
}

INSTANTIATE_TEST_SUITE_P(Deltas, HostileDelta, ::testing::ValuesIn(badDeltas()), testsupport::RowName{});

// A failure sticks. The second delta is well formed and made for this very base, so its refusal
// can only come from the earlier one.
TEST(HostileDelta, TakesNothingAfterItFailed) {
  const platform::UniqueFd base = memoryFile(noise(kBase, 2));
  // The patcher is given the raw descriptor, so the base must stay open for as long as it is fed.
  brisvane::delta::Patcher patcher(base.get(), kBase, kMaxOutput, [](std::span<const unsigned char>) { return true; });
  const Bytes garbage = noise(100, 5);
  ASSERT_EQ(patcher.feed(garbage, false), PatchEnd::BadDelta);
  const Bytes good = deltaOf(noise(kBase, 2), noise(1000, 6));
  EXPECT_EQ(patcher.feed(good, true), PatchEnd::BadDelta);
}

// The delta is good and its 64 KiB of output fit the bound, which leaves the sink's false as the
// only cause for the patch to end.
TEST(HostileDelta, ASinkThatCannotWriteEndsThePatch) {
  const Bytes base = noise(kBase, 2);
  const Bytes delta = deltaOf(base, noise(kBase, 7));
  const platform::UniqueFd baseFd = memoryFile(base);
  brisvane::delta::Patcher patcher(baseFd.get(), kBase, kMaxOutput, [](std::span<const unsigned char>) { return false; });
  EXPECT_EQ(patcher.feed(delta, true), PatchEnd::SinkFailed);
}

}  // namespace
