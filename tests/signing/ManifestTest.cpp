// The manifest's text form: what is written reads back, in the old form and with
// piece digests, and a file that is not a manifest in its written form is refused.

#include <gtest/gtest.h>

#include <cctype>

#include "platform/text/CodePage.h"
#include "signing/PackageManifest.h"
#include "tests/signing/SigningTesting.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using brisvane::PackageManifest;
using testsupport::PrintTo;
constexpr unsigned long long kPiece = brisvane::kManifestPieceSize;

PackageManifest signedManifest(const brisvane::PackageSigningKey& key) {
  PackageManifest manifest;
  manifest.version = "2.0.0.0002\r\n";  // a line end within the version file's bytes stays in the version
  manifest.key = key.publicKey();
  brisvane::ManifestEntry first;
  first.path = "setup.exe";
  first.size = 5'000'000'000ull;  // wider than 32 bits
  first.sha256.fill(0x11);
  brisvane::ManifestEntry second;
  second.path = "data\\a file \"quoted\".dat";
  second.size = 7;
  second.sha256.fill(0xEE);
  manifest.files = {first, second};
  manifest.signature = key.sign(manifest.signedText());
  return manifest;
}

class Manifest : public ::testing::Test {
 protected:
  brisvane::PackageSigningKey key_ = *brisvane::PackageSigningKey::generate();
};

TEST_F(Manifest, ReadsBackWhatItWrites) {
  const auto manifest = signedManifest(key_);
  std::string why;
  const auto read = PackageManifest::parse(manifest.text(), why);
  ASSERT_TRUE(read.has_value()) << why;
  EXPECT_STREQ(read->version, manifest.version);
  EXPECT_EQ(read->key, key_.publicKey());
  ASSERT_EQ(read->files.size(), 2u);
  EXPECT_STREQ(read->files[0].path, "setup.exe");
  EXPECT_EQ(read->files[0].size, 5'000'000'000ull);
  EXPECT_STREQ(read->files[1].path, "data\\a file \"quoted\".dat");
  EXPECT_STREQ(read->files[1].name(), "a file \"quoted\".dat");
  EXPECT_EQ(read->files[1].sha256, manifest.files[1].sha256);
  EXPECT_TRUE(read->signatureVerifies());
  EXPECT_NE(read->findByName("SETUP.EXE"), nullptr);
  EXPECT_EQ(read->findByName("data"), nullptr);
}

TEST_F(Manifest, AChangedLineNoLongerVerifies) {
  std::string text = signedManifest(key_).text();
  const auto size = text.find("SIZE \"7\"");
  ASSERT_NE(size, std::string::npos);
  text[size + 6] = '8';
  std::string why;
  const auto read = PackageManifest::parse(text, why);
  ASSERT_TRUE(read.has_value()) << why;
  EXPECT_FALSE(read->signatureVerifies());
}

struct BrokenText {
  const char* name;
  std::string (*breakIt)(std::string text);
};

class BrokenManifest : public Manifest, public ::testing::WithParamInterface<BrokenText> {};

TEST_P(BrokenManifest, IsRefused) {
  std::string why;
  EXPECT_FALSE(PackageManifest::parse(GetParam().breakIt(signedManifest(key_).text()), why).has_value());
  EXPECT_FALSE(why.empty());
}

std::string withoutSignature(std::string text) { return text.substr(0, text.find("SIGNATURE")); }

INSTANTIATE_TEST_SUITE_P(
    Ways, BrokenManifest,
    ::testing::Values(
        BrokenText{"empty", [](std::string) { return std::string(); }},
        BrokenText{"no_signature", &withoutSignature},
        BrokenText{"unended_last_line", [](std::string text) { return text.substr(0, text.size() - 1); }},
        BrokenText{"line_after_signature", [](std::string text) { return text + "FILE \"x\" SIZE \"1\"\n"; }},
        BrokenText{"short_signature",
                   [](std::string text) { return withoutSignature(text) + "SIGNATURE \"abcd\"\n"; }},
        BrokenText{"other_format",
                   [](std::string text) {
                     return text.replace(text.find("\"1\""), 3, "\"2\"");
                   }},
        BrokenText{"two_spaces",  // not the written form: the signature would not cover the text as read
                   [](std::string text) { return text.replace(text.find(" VERSION"), 1, "  "); }},
        BrokenText{"same_name_twice",
                   [](std::string text) {
                     const auto line = text.find("FILE \"setup.exe\"");
                     const auto end = text.find('\n', line) + 1;
                     return text.insert(end, text.substr(line, end - line));
                   }},
        BrokenText{"size_not_a_number",
                   [](std::string text) { return text.replace(text.find("SIZE \"7\""), 8, "SIZE \"-7\""); }},
        BrokenText{"nul_byte", [](std::string text) { return text.insert(10, 1, '\0'); }}),
    RowName());

// Each piece's digest differs from the others' and from the whole file's.
brisvane::ManifestEntry entryOfSize(const char* path, unsigned long long size) {
  brisvane::ManifestEntry entry;
  entry.path = path;
  entry.size = size;
  entry.sha256.fill(0xA5);
  entry.pieces.resize(brisvane::pieceCount(size, kPiece));
  for (std::size_t i = 0; i < entry.pieces.size(); ++i) entry.pieces[i].fill(static_cast<unsigned char>(i + 1));
  return entry;
}

PackageManifest pieceManifest(const brisvane::PackageSigningKey& key, std::vector<brisvane::ManifestEntry> files) {
  PackageManifest manifest;
  manifest.version = "2.0.0.0002";
  manifest.key = key.publicKey();
  manifest.pieceSize = kPiece;
  manifest.files = std::move(files);
  manifest.signature = key.sign(manifest.signedText());
  return manifest;
}

struct FileOfPieces {
  const char* name;
  unsigned long long size;
  std::size_t pieces;
};

class PiecesOfAFile : public Manifest, public ::testing::WithParamInterface<FileOfPieces> {};

TEST_P(PiecesOfAFile, ReadBackAsWritten) {
  const auto manifest = pieceManifest(key_, {entryOfSize("data\\file.bin", GetParam().size)});
  const std::string text = manifest.text();
  EXPECT_EQ(text.find("BRISVANE_MANIFEST \"2\""), 0u) << text;
  EXPECT_NE(text.find(" PIECE \"" + std::to_string(kPiece) + "\"\n"), std::string::npos) << text;
  std::string why;
  const auto read = PackageManifest::parse(text, why);
  ASSERT_TRUE(read.has_value()) << why;
  EXPECT_EQ(read->pieceSize, kPiece);
  ASSERT_EQ(read->files.size(), 1u);
  EXPECT_EQ(read->files[0].size, GetParam().size);
  EXPECT_EQ(read->files[0].sha256, manifest.files[0].sha256);
  ASSERT_EQ(read->files[0].pieces.size(), GetParam().pieces);
  EXPECT_EQ(read->files[0].pieces, manifest.files[0].pieces);
  EXPECT_TRUE(read->signatureVerifies());
}

// Every path a signer may write reads back as it was, whether its line is read
// directly or, for bytes outside ASCII, as a property list.
TEST_F(Manifest, PathsOfEveryKindReadBackAsWritten) {
  for (const char* path : {"plain.txt", "data\\a name with spaces.dat", "data\\`ticks` and \"quotes\".dat",
                           "\xED\x95\x9C\xEA\xB8\x80\\\xED\x8C\x8C\xEC\x9D\xBC.dat"}) {
    SCOPED_TRACE(path);
    const auto manifest = pieceManifest(key_, {entryOfSize(path, 2 * kPiece + 3)});
    std::string why;
    const auto read = PackageManifest::parse(manifest.text(), why);
    ASSERT_TRUE(read.has_value()) << why;
    ASSERT_EQ(read->files.size(), 1u);
    EXPECT_STREQ(read->files[0].path, path);
    EXPECT_EQ(read->files[0].pieces, manifest.files[0].pieces);
    EXPECT_EQ(read->files[0].sha256, manifest.files[0].sha256);
    EXPECT_TRUE(read->signatureVerifies());
  }
}

// Names are ordered exactly as CompareNoCase orders them, in any code page, whether
// they are ASCII or not.
TEST(NameOrder, IsThatOfCompareNoCase) {
  const std::vector<std::string> names = {"a.txt", "A.TXT", "a.tx", "b.txt", "a_b", "aB", "[x]", "Z", "z", "",
                                          "file10.dat", "file9.dat", std::string("a\0b", 3), "a",
                                          "\xED\x95\x9C.dat", "\xED\x95\x9C.DAT", "\x83\x41.dat", "\x83\x61.dat",
                                          "\x83\x41"};
  const UINT before = GetACP();
  for (const UINT codePage : {65001u, 932u, 1252u}) {
    platform::setActiveCodePage(codePage);
    for (const auto& left : names) {
      for (const auto& right : names) {
        const CString a(left.data(), static_cast<int>(left.size()));
        const CString b(right.data(), static_cast<int>(right.size()));
        const int expected = a.CompareNoCase(b);
        EXPECT_EQ(brisvane::compareNames(a, b), (expected > 0) - (expected < 0))
            << codePage << ": \"" << left << "\" against \"" << right << "\"";
      }
    }
  }
  platform::setActiveCodePage(before);
}

// A signing sequence makes the manifest of form "3"; it and the downgrade's
// allowance are read back, and both are signed.
TEST_F(Manifest, ASigningSequenceIsReadBackAndSigned) {
  for (const bool downgrade : {false, true}) {
    auto manifest = pieceManifest(key_, {entryOfSize("a.txt", 7)});
    manifest.sequence = 1767430000;
    manifest.allowDowngrade = downgrade;
    manifest.signature = key_.sign(manifest.signedText());
    const std::string text = manifest.text();
    EXPECT_EQ(text.find("BRISVANE_MANIFEST \"3\""), 0u) << text;
    std::string why;
    const auto read = PackageManifest::parse(text, why);
    ASSERT_TRUE(read.has_value()) << why;
    EXPECT_EQ(read->sequence, manifest.sequence);
    EXPECT_EQ(read->allowDowngrade, downgrade);
    EXPECT_TRUE(read->signatureVerifies());
    // A sequence raised afterwards is no longer what was signed.
    std::string raised = text;
    const std::string signedSequence = "SEQUENCE \"1767430000\"";
    raised.replace(raised.find(signedSequence), signedSequence.size(), "SEQUENCE \"1767439999\"");
    const auto replayed = PackageManifest::parse(raised, why);
    ASSERT_TRUE(replayed.has_value()) << why;
    EXPECT_FALSE(replayed->signatureVerifies());
  }
}

struct SequenceLine {
  const char* name;
  const char* from;  // in a signed form-3 header
  const char* to;
};

void PrintTo(const SequenceLine& row, std::ostream* out) { *out << row.name; }

class BrokenSequence : public Manifest, public ::testing::WithParamInterface<SequenceLine> {};

TEST_P(BrokenSequence, IsRefused) {
  auto manifest = pieceManifest(key_, {entryOfSize("a.txt", 7)});
  manifest.sequence = 42;
  manifest.signature = key_.sign(manifest.signedText());
  std::string text = manifest.text();
  const std::string from = GetParam().from;
  ASSERT_NE(text.find(from), std::string::npos) << text;
  text.replace(text.find(from), from.size(), GetParam().to);
  std::string why;
  EXPECT_FALSE(PackageManifest::parse(text, why).has_value()) << text;
  EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, BrokenSequence,
    ::testing::Values(SequenceLine{"no_sequence", " SEQUENCE \"42\"", ""},
                      SequenceLine{"sequence_not_a_number", "SEQUENCE \"42\"", "SEQUENCE \"4x2\""},
                      SequenceLine{"negative_sequence", "SEQUENCE \"42\"", "SEQUENCE \"-42\""},
                      // Form 2 has no sequence: one written into it is no part of it.
                      SequenceLine{"sequence_in_form_2", "BRISVANE_MANIFEST \"3\"", "BRISVANE_MANIFEST \"2\""}),
    RowName());

INSTANTIATE_TEST_SUITE_P(Sizes, PiecesOfAFile,
                         ::testing::Values(FileOfPieces{"empty", 0, 0}, FileOfPieces{"one_byte", 1, 1},
                                           FileOfPieces{"one_piece", kPiece, 1},
                                           FileOfPieces{"one_piece_and_a_byte", kPiece + 1, 2},
                                           FileOfPieces{"several_pieces", 5 * kPiece - 3, 5}),
                         RowName());

TEST_F(Manifest, AChangedPieceDigestNoLongerVerifies) {
  std::string text = pieceManifest(key_, {entryOfSize("setup.exe", 3 * kPiece)}).text();
  const auto last = text.find('"', text.find("PIECES \"") + 8) - 1;
  text[last] = text[last] == '0' ? '1' : '0';
  std::string why;
  const auto read = PackageManifest::parse(text, why);
  ASSERT_TRUE(read.has_value()) << why;
  EXPECT_FALSE(read->signatureVerifies());
}

struct BrokenPieces {
  const char* name;
  std::string (*breakIt)(std::string text);
  const char* words;  // in why, when it says more than that the text is broken
};

class BrokenPieceManifest : public Manifest, public ::testing::WithParamInterface<BrokenPieces> {};

// setup.exe has three pieces, the last of one byte; empty.dat none.
std::string twoFiles(const brisvane::PackageSigningKey& key) {
  return pieceManifest(key, {entryOfSize("setup.exe", 2 * kPiece + 1), entryOfSize("empty.dat", 0)}).text();
}

TEST_P(BrokenPieceManifest, IsRefused) {
  std::string why;
  EXPECT_FALSE(PackageManifest::parse(GetParam().breakIt(twoFiles(key_)), why).has_value());
  EXPECT_NE(why.find(GetParam().words), std::string::npos) << why;
}

// Where setup.exe's piece digests end, before the closing quote.
std::size_t setupPiecesEnd(const std::string& text) {
  return text.find('"', text.find("PIECES \"", text.find("FILE \"setup.exe\"")) + 8);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BrokenPieceManifest,
    ::testing::Values(
        BrokenPieces{"piece_missing",
                     [](std::string text) { return text.erase(setupPiecesEnd(text) - 64, 64); },
                     "the pieces of \"setup.exe\" do not cover its size"},
        BrokenPieces{"piece_more",
                     [](std::string text) { return text.insert(setupPiecesEnd(text), std::string(64, 'b')); },
                     "the pieces of \"setup.exe\" do not cover its size"},
        BrokenPieces{"size_past_its_pieces",
                     [](std::string text) {
                       const std::string size = "SIZE \"" + std::to_string(2 * kPiece + 1) + "\"";
                       return text.replace(text.find(size), size.size(),
                                           "SIZE \"" + std::to_string(3 * kPiece + 1) + "\"");
                     },
                     "the pieces of \"setup.exe\" do not cover its size"},
        BrokenPieces{"pieces_for_an_empty_file",
                     [](std::string text) {
                       return text.replace(text.find("PIECES \"\""), 9, "PIECES \"" + std::string(64, 'c') + "\"");
                     },
                     "the pieces of \"empty.dat\" do not cover its size"},
        // Lines a signer never writes, though a property list reads them alike: what
        // was signed must be exactly what is read.
        BrokenPieces{"upper_case_digest",
                     [](std::string text) {
                       const auto at = text.find("SHA256 \"", text.find("FILE \"setup.exe\"")) + 8;
                       for (std::size_t i = at; i < at + 64; ++i) text[i] = static_cast<char>(std::toupper(text[i]));
                       return text;
                     },
                     "its lines are not in their written form"},
        BrokenPieces{"size_with_a_leading_zero",
                     [](std::string text) {
                       const std::string size = "SIZE \"" + std::to_string(2 * kPiece + 1) + "\"";
                       return text.replace(text.find(size), size.size(),
                                           "SIZE \"0" + std::to_string(2 * kPiece + 1) + "\"");
                     },
                     "its lines are not in their written form"},
        BrokenPieces{"property_added_to_a_file_line",
                     [](std::string text) { return text.insert(setupPiecesEnd(text) + 1, " MORE \"1\""); },
                     "its lines are not in their written form"},
        BrokenPieces{"backtick_that_escapes_nothing",
                     [](std::string text) { return text.replace(text.find("FILE \"setup.exe\""), 16, "FILE \"set`xup.exe\""); },
                     "its lines are not in their written form"},
        BrokenPieces{"digest_cut_short",
                     [](std::string text) { return text.erase(setupPiecesEnd(text) - 2, 2); },
                     "\"setup.exe\" has no piece digests"},
        BrokenPieces{"digest_not_hex",
                     [](std::string text) { return text.replace(setupPiecesEnd(text) - 1, 1, "g"); },
                     "\"setup.exe\" has no piece digests"},
        BrokenPieces{"no_pieces",
                     [](std::string text) {
                       const auto at = text.find(" PIECES \"", text.find("FILE \"setup.exe\""));
                       return text.erase(at, setupPiecesEnd(text) + 1 - at);
                     },
                     "\"setup.exe\" has no piece digests"},
        BrokenPieces{"no_piece_size",
                     [](std::string text) {
                       const std::string piece = " PIECE \"" + std::to_string(kPiece) + "\"";
                       return text.erase(text.find(piece), piece.size());
                     },
                     "not a package manifest of a known form"},
        BrokenPieces{"piece_size_zero",
                     [](std::string text) {
                       const std::string piece = "PIECE \"" + std::to_string(kPiece) + "\"";
                       return text.replace(text.find(piece), piece.size(), "PIECE \"0\"");
                     },
                     "not a package manifest of a known form"},
        BrokenPieces{"pieces_in_the_old_form",  // the old form has no pieces to sign
                     [](std::string text) { return text.replace(text.find("\"2\""), 3, "\"1\""); },
                     "not in their written form"}),
    RowName());

struct FirstLine {
  const char* name;
  const char* text;
  std::optional<unsigned long long> pieceSize;
};

class ManifestPieceSize : public ::testing::TestWithParam<FirstLine> {};

TEST_P(ManifestPieceSize, IsReadFromTheFirstLineAlone) {
  EXPECT_EQ(PackageManifest::pieceSizeOf(GetParam().text), GetParam().pieceSize);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ManifestPieceSize,
    ::testing::Values(FirstLine{"old_form", "BRISVANE_MANIFEST \"1\" VERSION \"2\"\nFILE \"a\"\n", 0},
                      FirstLine{"pieces", "BRISVANE_MANIFEST \"2\" VERSION \"2\" PIECE \"65536\"\nbroken", 65536},
                      FirstLine{"no_line_end", "BRISVANE_MANIFEST \"2\" PIECE \"1048576\"", 1048576},
                      FirstLine{"piece_size_zero", "BRISVANE_MANIFEST \"2\" PIECE \"0\"\n", std::nullopt},
                      FirstLine{"piece_size_not_a_number", "BRISVANE_MANIFEST \"2\" PIECE \"4M\"\n", std::nullopt},
                      FirstLine{"piece_size_below_the_least", "BRISVANE_MANIFEST \"2\" PIECE \"65535\"\n", std::nullopt},
                      FirstLine{"piece_size_one", "BRISVANE_MANIFEST \"2\" PIECE \"1\"\n", std::nullopt},
                      FirstLine{"piece_size_the_most", "BRISVANE_MANIFEST \"2\" PIECE \"1073741824\"\n", 1073741824},
                      FirstLine{"piece_size_above_the_most", "BRISVANE_MANIFEST \"2\" PIECE \"1073741825\"\n",
                                std::nullopt},
                      FirstLine{"sequenced", "BRISVANE_MANIFEST \"3\" PIECE \"65536\" SEQUENCE \"7\"\n", 65536},
                      FirstLine{"other_form", "BRISVANE_MANIFEST \"4\" PIECE \"65536\"\n", std::nullopt},
                      FirstLine{"not_a_manifest", "FILE \"a\" SIZE \"1\"\n", std::nullopt},
                      FirstLine{"empty", "", std::nullopt}),
    RowName());

}  // namespace
}  // namespace testsupport
