// The console's choice for each file, made on real bytes: what it sends, and that
// a delta it sends rebuilds the file.

#include <gtest/gtest.h>

#include "delta/Compression.h"
#include "delta/FileChoice.h"
#include "delta/TransferReport.h"
#include "tests/delta/DeltaTesting.h"
#include "tests/support/RowName.h"

namespace {

using namespace deltatesting;
using brisvane::delta::DeltaTally;
using brisvane::delta::FileChoice;
using brisvane::delta::Sending;
using testsupport::PrintTo;

// Link speeds are in bytes per second, the unit chooseSending takes as bytesPerSecond: 56000 bits
// per second make 7000 bytes.
constexpr double kModem = 56000.0 / 8;
constexpr double kLoopback = 3e9;
constexpr std::size_t kSize = 1 << 20;

// One file and the link it goes over. The newer bytes, the site's copy and siteHoldsIt are set
// independently, so a row can give the site an identical copy and still say the site doesn't hold
// the file, as SmallFile does.
struct ChoiceRow {
  const char* name;
  Bytes newer;
  std::optional<Bytes> siteCopy;  // what the site holds under the name, if anything
  bool siteHoldsIt;
  double link;
  Sending expected;
};

// Most rows reuse two bases of 1 MiB, one of text and one of noise, so that the link and the
// site's copy decide the outcome. The 2000 bytes inserted into the text shift everything behind
// them, so that row's delta pays only if blocks are also matched at moved offsets. The 5000 bytes
// replaced in the noise show a delta paying where compression can't. SmallFile uses the same size
// and seed twice and still goes whole.
std::vector<ChoiceRow> rows() {
  const Bytes words = text(kSize, 1);
  const Bytes binary = noise(kSize, 2);
  const Bytes editedWords = inserted(words, kSize / 2, text(2000, 3));
  const Bytes editedBinary = replaced(binary, kSize / 3, noise(5000, 4));
  return {
      {"HeldBySite", words, words, true, kModem, Sending::NotSent},
      {"TextOverModem", words, std::nullopt, false, kModem, Sending::Compressed},
      {"NoiseOverModem", binary, std::nullopt, false, kModem, Sending::Whole},
      {"TextOverLoopback", words, std::nullopt, false, kLoopback, Sending::Whole},
      {"EditedTextOverModem", editedWords, words, false, kModem, Sending::Delta},
      {"EditedNoiseOverModem", editedBinary, binary, false, kModem, Sending::Delta},
      {"EditedNoiseOverLoopback", editedBinary, binary, false, kLoopback, Sending::Whole},
      {"AllChangedNoise", noise(kSize, 5), binary, false, kModem, Sending::Whole},
      {"SmallFile", noise(1000, 6), noise(1000, 6), false, kModem, Sending::Whole},
  };
}

// Undoes what was sent: the delta (decompressed first when it was) patched onto the site's copy.
Bytes rebuilt(const FileChoice& choice, const Bytes& siteCopy) {
  // Works on a copy because the choice is const. If decompression fails the delta becomes empty,
  // and the failure then shows in the caller's comparison with the newer file.
  Bytes delta = choice.delta;
  if (choice.compressed) {
    brisvane::delta::Decompressor decompressor;
    delta = decompressor.decompress(delta, 64 << 20).value_or(Bytes{});
  }
  // The output bound of 64 MiB is 64 times kSize, so rebuilding a file from this table doesn't run
  // into it.
  return patch(siteCopy, delta, 64 << 20).output;
}

class FileChoiceTable : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(FileChoiceTable, SendsTheCheapestThatNeverLosesToWhole) {
  const ChoiceRow& row = GetParam();
  // The facts carry only the raw descriptor, so this owner has to live until chooseSending has
  // returned.
  const platform::UniqueFd fd = memoryFile(row.newer);
  // Kept in a local of its own because the facts hold a span over these bytes, not the bytes
  // themselves. A temporary would leave that span dangling.
  const Bytes signature = row.siteCopy ? signatureOf(*row.siteCopy) : Bytes{};
  brisvane::delta::FileFacts facts{fd.get(), row.newer.size(), row.siteHoldsIt, std::nullopt};
  // Set only when the site has a copy. Without one the optional stays unset, which is not the same
  // as an empty signature.
  if (row.siteCopy) facts.siteSignature = std::span<const unsigned char>(signature);
  // Each row gets a fresh tally whose total is this one file, so what earlier rows recorded can't
  // switch deltas off here.
  DeltaTally tally(row.newer.size());
  brisvane::delta::Compressor compressor;
  const auto choice = brisvane::delta::chooseSending(facts, {.bytesPerSecond = row.link}, tally, compressor);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->how, row.expected);
  if (choice->how != Sending::NotSent) {
    // Equality has to pass, since a file sent whole may cost exactly its own size.
    EXPECT_LE(choice->wireBytes, row.newer.size());
  }
  if (choice->how == Sending::Delta) {
    // For the edited text, 1048576 + 2000 bytes give a limit of 105057, far above the 2000 bytes
    // that are new. A delta near the limit would mean that unchanged blocks are no longer matched.
    EXPECT_LT(choice->wireBytes, row.newer.size() / 10);
    // Reading siteCopy here relies on Delta being chosen only when a signature was given, which
    // happens only for rows with a copy.
    EXPECT_TRUE(rebuilt(*choice, *row.siteCopy) == row.newer);
  }
}

// The last argument is GoogleTest's name generator. The names must be unique in the suite and
// consist of ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, FileChoiceTable, ::testing::ValuesIn(rows()), testsupport::RowName{});

// Noise in the place of a signature must not fail the whole choice: there is still a value, and it
// is the one TextOverModem gets with no signature at all.
TEST(FileChoice, AHostileSignatureCostsOnlyTheDelta) {
  const Bytes words = text(kSize, 7);
  const platform::UniqueFd fd = memoryFile(words);
  const Bytes garbage = noise(5000, 8);
  DeltaTally tally(kSize);
  brisvane::delta::Compressor compressor;
  const auto choice = brisvane::delta::chooseSending({fd.get(), kSize, false, std::span<const unsigned char>(garbage)},
                                                     {.bytesPerSecond = kModem}, tally, compressor);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->how, Sending::Compressed);
}

TEST(FileChoice, OnceMostOfThePackageChangedTheRestGoesWithoutADelta) {
  const Bytes base = noise(kSize, 9);
  const Bytes signature = signatureOf(base);
  // Room for four files of 1 MiB, so the first one is a quarter of the package. That is enough for
  // the tally to judge by.
  DeltaTally tally(4 * kSize);
  brisvane::delta::Compressor compressor;
  // A file that changed whole: tried, and it paid nothing.
  const Bytes changed = noise(kSize, 10);
  const platform::UniqueFd first = memoryFile(changed);
  ASSERT_EQ(brisvane::delta::chooseSending({first.get(), kSize, false, std::span<const unsigned char>(signature)},
                                           {.bytesPerSecond = kModem}, tally, compressor)
                ->how,
            Sending::Whole);
  EXPECT_FALSE(tally.keepTrying());
  // The next would pay, but is no longer tried.
  const Bytes edited = replaced(base, 100, noise(100, 11));
  // Only 100 bytes differ from the base the signature describes, so by itself this file would go
  // as a delta. Whole therefore comes from the tally, which must be the same object as in the
  // first call, and from noise not compressing.
  const platform::UniqueFd second = memoryFile(edited);
  EXPECT_EQ(brisvane::delta::chooseSending({second.get(), kSize, false, std::span<const unsigned char>(signature)},
                                           {.bytesPerSecond = kModem}, tally, compressor)
                ->how,
            Sending::Whole);
}

// The savings add up as 49 MiB, 8 MiB, 2000 bytes and nothing. The sizes are rounded only for
// display: 2000 bytes are 1.95 KiB and print as 2.0 KiB, while 1000 stays in bytes because it is
// below 1024. The file sent at exactly its own size gets no clause about savings.
TEST(TransferReport, SaysEachFileAndTheWhole) {
  brisvane::delta::TransferReport report;
  report.add("engine.dll", 50 << 20, Sending::Delta, 1 << 20);
  report.add("manual.txt", 10 << 20, Sending::Compressed, 2 << 20);
  report.add("setup.exe", 2000, Sending::NotSent, 0);
  report.add("assets.zip", 1000, Sending::Whole, 1000);
  const std::vector<std::string> lines = report.fileLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "engine.dll: delta, 1.0 MiB of 50.0 MiB sent, 49.0 MiB saved");
  EXPECT_EQ(lines[1], "manual.txt: compressed, 2.0 MiB of 10.0 MiB sent, 8.0 MiB saved");
  EXPECT_EQ(lines[2], "setup.exe: not sent, the site holds it, 0 bytes of 2.0 KiB sent, 2.0 KiB saved");
  EXPECT_EQ(lines[3], "assets.zip: whole, 1000 bytes of 1000 bytes sent");
  EXPECT_EQ(report.totalLine(),
            "4 files: 1 whole, 1 compressed, 1 as a delta, 1 not sent; 3.0 MiB of 60.0 MiB sent, 57.0 MiB (95.0 %) saved");
  EXPECT_EQ(report.savedBytes(), (57 << 20) + 2000);
}

// The saving is signed: 100 - 150 gives -50. The file's line states the excess, while the total
// line only says that nothing was saved.
TEST(TransferReport, AFileThatCostMoreThanItselfIsSaidSo) {
  brisvane::delta::TransferReport report;
  report.add("tiny.txt", 100, Sending::Whole, 150);
  EXPECT_EQ(report.fileLines().front(), "tiny.txt: whole, 150 bytes of 100 bytes sent, 50 bytes more than the file");
  EXPECT_EQ(report.totalLine(), "1 file: 1 whole, 0 compressed, 0 as deltas, 0 not sent; 150 bytes of 100 bytes sent, nothing saved");
  EXPECT_EQ(report.savedBytes(), -50);
}

}  // namespace
