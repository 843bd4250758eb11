// A file rebuilt on a base the site holds counts only when it is the manifest's.

#include <gtest/gtest.h>
#include <fcntl.h>

#include "sitecache/CheckedRebuild.h"
#include "tests/delta/DeltaTesting.h"
#include "tests/support/RowName.h"

namespace {

using namespace deltatesting;
using brisvane::CheckedRebuild;
using Outcome = brisvane::CheckedRebuild::Outcome;
using testsupport::PrintTo;

// Feeds deltas to a CheckedRebuild and checks that it reports Matched only when the rebuilt bytes
// are the wanted ones. A table row makes its delta against signedBase but rebuilds on heldBase, so
// a base that changed in between can be played through. Base and output are memory files handed
// over as raw descriptors, so their owners must stay alive while the rebuild is fed. Two further
// tests cover a delta that is only noise and an output that refuses writes.
brisvane::FileDigest digestOf(const Bytes& bytes) {
  brisvane::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return {bytes.size(), sha.finish()};
}

Bytes contentOf(int fd) {
  // Seeking to the end gives the size; pread then reads from 0 whatever the offset is. A short
  // read yields empty bytes.
  Bytes bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  if (!bytes.empty() && ::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
  return bytes;
}

struct RebuildRow {
  const char* name;
  // The base the console made the delta against, and the one the site holds.
  Bytes signedBase;
  Bytes heldBase;
  Bytes newer;
  // What the manifest wants, when it is not `newer`.
  std::optional<Bytes> wanted;
  Outcome outcome;
};

std::vector<RebuildRow> rows() {
  const Bytes base = noise(300000, 1);
  const Bytes newer = replaced(base, 150000, noise(5000, 2));
  Bytes altered = base;
  // One flipped bit at 1000 lies far from the change at 150000, in a part that newer shares with
  // the base. A delta that copies this part from the held base brings the wrong bit along, and
  // only the final digest shows it.
  altered[1000] ^= 1;
  // The last three rows rebuild newer correctly but want something else: another byte at 10, one
  // byte more, or one byte less. A sound delta on a sound base is therefore not enough for
  // Matched.
  return {
      {"SameBase", base, base, newer, std::nullopt, Outcome::Matched},
      {"BaseAlteredAfterItsSignature", base, altered, newer, std::nullopt, Outcome::Mismatch},
      {"BaseShrunkAfterItsSignature", base, Bytes(base.begin(), base.begin() + 100000), newer, std::nullopt,
       Outcome::Mismatch},
      {"ManifestWantsOtherBytes", base, base, newer, replaced(newer, 10, Bytes{0x42}), Outcome::Mismatch},
      {"ManifestWantsALongerFile", base, base, newer, inserted(newer, newer.size(), Bytes{1}), Outcome::Mismatch},
      {"ManifestWantsAShorterFile", base, base, newer, Bytes(newer.begin(), newer.end() - 1), Outcome::Mismatch},
  };
}

class CheckedRebuildTable : public ::testing::TestWithParam<RebuildRow> {};

TEST_P(CheckedRebuildTable, CountsOnlyTheManifestsFile) {
  const RebuildRow& row = GetParam();
  const Bytes delta = deltaOf(row.signedBase, row.newer);
  ASSERT_FALSE(delta.empty());
  const Bytes& wanted = row.wanted ? *row.wanted : row.newer;
  const platform::UniqueFd base = memoryFile(row.heldBase);
  const platform::UniqueFd out = memoryFile(Bytes{});
  CheckedRebuild rebuild(base.get(), row.heldBase.size(), digestOf(wanted), out.get());
  Outcome outcome = Outcome::Going;
  // The delta goes in by pieces of at most 4096 bytes, and the flag is true only for the piece
  // that reaches its end: 5000 bytes go as 4096 with false, then 904 with true. Any outcome but
  // Going stops the loop early.
  for (std::size_t offset = 0; outcome == Outcome::Going;) {
    const std::size_t count = std::min<std::size_t>(4096, delta.size() - offset);
    outcome = rebuild.feed(std::span<const unsigned char>(delta).subspan(offset, count), offset + count == delta.size());
    offset += count;
  }
  EXPECT_EQ(outcome, row.outcome);
  // This holds after a mismatch too: the output may never grow past the length the manifest gives.
  EXPECT_LE(contentOf(out.get()).size(), wanted.size());
  if (outcome == Outcome::Matched) {
    EXPECT_TRUE(contentOf(out.get()) == wanted);
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, CheckedRebuildTable, ::testing::ValuesIn(rows()), testsupport::RowName{});

TEST(CheckedRebuild, AHostileDeltaIsNoFile) {
  const Bytes base = noise(10000, 3);
  const platform::UniqueFd baseFd = memoryFile(base);
  const platform::UniqueFd out = memoryFile(Bytes{});
  CheckedRebuild rebuild(baseFd.get(), base.size(), digestOf(base), out.get());
  EXPECT_EQ(rebuild.feed(noise(100, 4), true), Outcome::BadDelta);
  // This delta is good by itself; it is refused because the same object has already failed.
  EXPECT_EQ(rebuild.feed(deltaOf(base, base), true), Outcome::BadDelta) << "it takes nothing after it failed";
}

TEST(CheckedRebuild, AnOutputThatCannotBeWrittenIsSaid) {
  const Bytes base = noise(10000, 5);
  const platform::UniqueFd baseFd = memoryFile(base);
  // A descriptor opened for reading only makes every write fail, while base and delta are sound.
  // The outcome can then only come from the output.
  const platform::UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  CheckedRebuild rebuild(baseFd.get(), base.size(), digestOf(base), readOnly.get());
  EXPECT_EQ(rebuild.feed(deltaOf(base, base), true), Outcome::WriteFailed);
}

}  // namespace
