// Digests of files while they are written, on the digests' own threads: whole, or in
// pieces that several threads share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/UniqueFd.h"
#include "tests/support/RowName.h"
#include "signing/BackgroundDigests.h"
#include "tests/signing/SigningTesting.h"

namespace testsupport {
namespace {

using brisvane::BackgroundDigests;
using testsupport::PrintTo;

// Gives each test a temporary folder. The usual order of calls is open, then put for the bytes,
// then close, and at last result or pieces. In these tests the digests are locals of the test
// body, so they are gone before the destructor removes the folder.
class Digests : public ::testing::Test {
 protected:
  Digests() : folder_(makeTempFolder("brisvane-digests")) {}
  ~Digests() override { removeTree(folder_); }

  // A new write-only file, as a site's received file is opened.
  platform::UniqueFd create(const std::string& name) {
    // Opened for writing only, so the digests cannot read the bytes back through this descriptor
    // and need one of their own.
    return platform::UniqueFd(::open((folder_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  }
  // Writes first and announces afterwards, since the announced bytes are read back from the file.
  // Announced too early, they might be missing when a thread looks for them.
  static void put(const platform::UniqueFd& file, BackgroundDigests& digests, BackgroundDigests::Id id,
                  const std::string& bytes) {
    ASSERT_EQ(::write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    digests.written(id, bytes.size());
  }
  static std::string hex(const brisvane::FileDigest& digest) {
    return brisvane::toHex(digest.sha256.data(), digest.sha256.size());
  }

  std::string folder_;
};

TEST_F(Digests, DigestFilesWrittenInPiecesAsAWhole) {
  BackgroundDigests digests;
  std::vector<std::string> contents;
  std::vector<BackgroundDigests::Id> ids;
  std::vector<platform::UniqueFd> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(create("f" + std::to_string(i)));
    ASSERT_TRUE(files.back());
    const auto id = digests.open(files.back().get());
    ASSERT_TRUE(id.has_value());
    ids.push_back(*id);
    contents.emplace_back();
  }
  // Interleaved, with pieces larger than the thread reads at a time.
  for (int piece = 0; piece < 5; ++piece) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Sizes grow from 1 byte to 2,800,001, which makes 7,000,005 bytes for each file. The letter
      // depends on piece and file, so bytes taken from another file or in the wrong order change
      // the digest.
      const std::string bytes(piece * 700'000 + 1, static_cast<char>('a' + piece + static_cast<int>(i)));
      put(files[i], digests, ids[i], bytes);
      contents[i] += bytes;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) digests.close(ids[i]);
  // Results are fetched in the reverse of the closing order, so asking must work whichever file
  // finishes first.
  for (std::size_t i = files.size(); i-- > 0;) {
    const auto digest = digests.result(ids[i]);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->size, contents[i].size());
    EXPECT_EQ(hex(*digest), sha256Hex(contents[i]));
  }
}

TEST_F(Digests, AnEmptyFileHasTheEmptyDigest) {
  BackgroundDigests digests;
  const auto file = create("empty");
  const auto id = digests.open(file.get());
  ASSERT_TRUE(id.has_value());
  digests.close(*id);
  const auto digest = digests.result(*id);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(digest->size, 0u);
  EXPECT_EQ(hex(*digest), sha256Hex(""));
}

// 4096 bytes are announced for a file that holds none. The answer must be no digest at all, not
// the digest of whatever could be read.
TEST_F(Digests, AFileThatShrankHasNoDigest) {
  BackgroundDigests digests;
  const auto file = create("shrinking");
  const auto id = digests.open(file.get());
  ASSERT_TRUE(id.has_value());
  ASSERT_EQ(::ftruncate(file.get(), 0), 0);
  // Said to be written, but not there to read back.
  digests.written(*id, 4096);
  digests.close(*id);
  EXPECT_FALSE(digests.result(*id).has_value());
}

TEST_F(Digests, UnclosedOrUnknownFilesHaveNoResult) {
  BackgroundDigests digests;
  const auto file = create("open");
  const auto id = digests.open(file.get());
  ASSERT_TRUE(id.has_value());
  put(file, digests, *id, "bytes");
  // The file has not been closed yet, so asking must come back empty-handed at once instead of
  // waiting for an end that may not come.
  EXPECT_FALSE(digests.result(*id).has_value());
  EXPECT_FALSE(digests.result(*id + 100).has_value());
  digests.drop(*id);
  // Closing a file that was already dropped must be harmless and must not bring its result back.
  digests.close(*id);
  EXPECT_FALSE(digests.result(*id).has_value());
}

TEST_F(Digests, ManyMoreFilesThanMayBePendingAllFinish) {
  BackgroundDigests digests;
  std::vector<BackgroundDigests::Id> ids;
  for (int i = 0; i < 200; ++i) {
    // This descriptor closes at the end of each pass, possibly before its file has been digested,
    // so the digests must not depend on the caller keeping it open.
    const auto file = create("many" + std::to_string(i));
    const auto id = digests.open(file.get());
    ASSERT_TRUE(id.has_value());
    put(file, digests, *id, std::to_string(i));
    digests.close(*id);
    ids.push_back(*id);
  }
  // Results are collected after all 200 files are closed, so open and close must get through
  // without anyone fetching a result in between.
  for (int i = 0; i < 200; ++i) {
    const auto digest = digests.result(ids[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(hex(*digest), sha256Hex(std::to_string(i)));
  }
}

// Counts the entries of /proc/self/fd. The directory being read has a descriptor of its own that
// is counted too, but it is in every count alike, so differences between two calls are right.
std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(Digests, GoesWhileAFileIsStillBeingDigestedAndLetsGoOfIt) {
  const auto file = create("big");
  // Taken after the test's file is open and before the digests exist, so the one extra descriptor
  // seen after open() belongs to the digests.
  const std::size_t before = openDescriptors();
  auto digests = std::make_unique<BackgroundDigests>();
  const auto id = digests->open(file.get());
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(openDescriptors(), before + 1);
  // 8 MiB are announced and the file is never closed, so destruction must cope both with work in
  // progress and with a file whose end is not known.
  put(file, *digests, *id, std::string(8 << 20, 'z'));
  digests.reset();  // joins its thread, whatever it was doing
  EXPECT_EQ(openDescriptors(), before);
}

// One file size with its piece and write sizes. The expected number of pieces is the size divided
// by the piece size, rounded up: 5 MiB + 7 bytes in pieces of 1 MiB gives 6.
struct PieceCase {
  const char* name;
  std::size_t size;
  std::size_t pieceSize;
  std::size_t writeSize;  // what the writer puts in at a time
  std::size_t pieces;
};

constexpr std::size_t kMiB = 1 << 20;

class PieceDigests : public Digests, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PieceDigests, AreThoseOfEachPiece) {
  const PieceCase& row = GetParam();
  BackgroundDigests digests;
  const auto file = create("pieces");
  const auto id = digests.open(file.get(), row.pieceSize);
  ASSERT_TRUE(id.has_value());
  const std::string content = patterned(row.size);
  // substr shortens the last write to what is left, so the size need not be a multiple of
  // writeSize. For empty content the loop writes nothing.
  for (std::size_t at = 0; at < content.size(); at += row.writeSize) put(file, digests, *id, content.substr(at, row.writeSize));
  digests.close(*id);
  const auto result = digests.pieces(*id);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->size, row.size);
  ASSERT_EQ(result->pieces.size(), row.pieces);
  EXPECT_EQ(result->pieces, pieceDigests(content, row.pieceSize));
  // Digested in pieces, it has no whole digest to give.
  EXPECT_FALSE(digests.result(*id).has_value());
}

// The rows cover the edges: no bytes give no pieces, and exactly 1 MiB gives one piece with no
// empty one after it. Writes of 300,001 bytes straddle boundaries, the fourth running from 900,003
// to 1,200,004 across the first at 1,048,576. In the last row 700,000 / 1000 gives 700 pieces.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PieceDigests,
    ::testing::Values(PieceCase{"empty", 0, kMiB, 1, 0}, PieceCase{"one_byte", 1, kMiB, 1, 1},
                      PieceCase{"one_piece", kMiB, kMiB, 100'000, 1},
                      PieceCase{"one_piece_and_a_byte", kMiB + 1, kMiB, 100'000, 2},
                      PieceCase{"several_pieces_in_unaligned_writes", 5 * kMiB + 7, kMiB, 300'001, 6},
                      PieceCase{"writes_longer_than_a_piece", 7 * kMiB + 3, kMiB, 3 * kMiB - 1, 8},
                      PieceCase{"pieces_shorter_than_a_read", 700'000, 1000, 65'536, 700}),
    RowName());

// The way a file is opened decides which result it can give: opened without a piece size it has a
// whole digest and no pieces.
TEST_F(Digests, AFileDigestedWholeHasNoPieces) {
  BackgroundDigests digests;
  const auto file = create("whole");
  const auto id = digests.open(file.get());
  ASSERT_TRUE(id.has_value());
  put(file, digests, *id, "bytes");
  digests.close(*id);
  EXPECT_FALSE(digests.pieces(*id).has_value());
  const auto digest = digests.result(*id);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(hex(*digest), sha256Hex("bytes"));
}

TEST_F(Digests, PiecesOfSeveralFilesWrittenTogether) {
  // More pieces than threads in every file, so that threads share a file's pieces
  // while others wait for the writer.
  constexpr std::size_t kPieceSize = 256 * 1024;
  BackgroundDigests digests;
  std::vector<platform::UniqueFd> files;
  std::vector<BackgroundDigests::Id> ids;
  std::vector<std::string> contents;
  for (int i = 0; i < 3; ++i) {
    files.push_back(create("together" + std::to_string(i)));
    const auto id = digests.open(files.back().get(), kPieceSize);
    ASSERT_TRUE(id.has_value());
    ids.push_back(*id);
    // The first file is exactly nine pieces long; the other two have 1000 and 2000 bytes more and
    // so end in a short tenth piece.
    contents.push_back(patterned(9 * kPieceSize + 1000 * static_cast<std::size_t>(i)));
    // Shifts the pattern by a different amount for each file. With equal contents, pieces credited
    // to the wrong file would go unnoticed.
    std::rotate(contents.back().begin(), contents.back().begin() + i * 977, contents.back().end());
  }
  constexpr std::size_t kWrite = 150'000;
  // Runs to the end of the last file, which is the longest. The check inside keeps substr from
  // being given a start past the end of a shorter one, for which it would throw.
  for (std::size_t at = 0; at < contents.back().size(); at += kWrite) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (at < contents[i].size()) put(files[i], digests, ids[i], contents[i].substr(at, kWrite));
    }
  }
  for (const auto id : ids) digests.close(id);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto result = digests.pieces(ids[i]);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size, contents[i].size());
    EXPECT_EQ(result->pieces, pieceDigests(contents[i], kPieceSize)) << "file " << i;
  }
}

TEST_F(Digests, AFileAlreadyWrittenIsDigestedAtOnce) {
  const std::string content = patterned(3 * kMiB + 11);
  writeHostFile(folder_ + "/written", content);
  const platform::UniqueFd file(::open((folder_ + "/written").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  BackgroundDigests digests;
  // The file is complete, so neither its length nor written() and close() calls are given. Two
  // digests of the same descriptor, one in pieces and one whole, are open together and both must
  // cover the full content.
  const auto inPieces = digests.openWritten(file.get(), kMiB);
  const auto whole = digests.openWritten(file.get());
  ASSERT_TRUE(inPieces.has_value());
  ASSERT_TRUE(whole.has_value());
  const auto pieces = digests.pieces(*inPieces);
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(pieces->size, content.size());
  EXPECT_EQ(pieces->pieces, pieceDigests(content, kMiB));
  const auto digest = digests.result(*whole);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(hex(*digest), sha256Hex(content));
}

TEST_F(Digests, AFileInPiecesThatShrankHasNoDigests) {
  BackgroundDigests digests;
  const auto file = create("shrinking");
  const auto id = digests.open(file.get(), kMiB);
  ASSERT_TRUE(id.has_value());
  const std::string content = patterned(3 * kMiB);
  // Written directly and not through put(), which would announce the bytes before the file is cut.
  ASSERT_EQ(::write(file.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // The last piece is cut short before it is read: the pieces before it are there.
  ASSERT_EQ(::ftruncate(file.get(), 2 * kMiB + 5), 0);
  digests.written(*id, content.size());
  digests.close(*id);
  // Of 3 MiB announced, 2 MiB + 5 bytes remain: two full pieces and 5 bytes of the third. One
  // unreadable piece withholds the whole result, including the pieces that could be digested.
  EXPECT_FALSE(digests.pieces(*id).has_value());
}

// Drops a file while up to 16 pieces of it may still be waiting or in work, then digests another
// one with the same object to show that its threads carry on.
TEST_F(Digests, AFileDroppedWhileItsPiecesAreDigestedLetsGoAndOthersGoOn) {
  const std::size_t before = openDescriptors();
  BackgroundDigests digests;
  {
    const auto file = create("dropped");
    const auto id = digests.open(file.get(), kMiB);
    ASSERT_TRUE(id.has_value());
    put(file, digests, *id, patterned(16 * kMiB));
    digests.drop(*id);
    EXPECT_FALSE(digests.pieces(*id).has_value());
  }
  // The block above has closed the test's own descriptor, so an equal count means that the digests
  // have let go of theirs as well.
  EXPECT_EQ(openDescriptors(), before);
  const auto file = create("next");
  const auto id = digests.open(file.get(), kMiB);
  ASSERT_TRUE(id.has_value());
  const std::string content = patterned(2 * kMiB + 1);
  put(file, digests, *id, content);
  digests.close(*id);
  const auto result = digests.pieces(*id);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->pieces, pieceDigests(content, kMiB));
}

}  // namespace
}  // namespace testsupport
