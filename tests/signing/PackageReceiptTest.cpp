// The site's check of what it received against the manifest and the keys it trusts,
// with the download folder as a site leaves it in odd cases.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sync/UniqueFd.h"
#include "signing/PackageManifest.h"
#include "signing/PackageReceipt.h"
#include "signing/TrustedKeys.h"
#include "tests/signing/SigningTesting.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using brisvane::PackageReceipt;
using testsupport::PrintTo;

constexpr const char* kDownload = "C:\\TmpDown\\";

class Receipt : public MachineRootTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder());
    files_ = {{"version.txt", "2.0.0.0002"}, {"setup.exe", "#!/bin/sh\n"}, {"a.txt", "the first file"}};
    manifestText_ = manifestFor(0);
  }

  // The files' manifest, signed, with pieces of pieceSize (0: the old form).
  [[nodiscard]] brisvane::PackageManifest manifestOf(unsigned long long pieceSize) const {
    brisvane::PackageManifest manifest;
    manifest.version = "2.0.0.0002";
    manifest.key = key_.publicKey();
    manifest.pieceSize = pieceSize;
    for (const auto& [name, content] : files_) {
      brisvane::ManifestEntry entry;
      entry.path = name.c_str();
      entry.size = content.size();
      brisvane::Sha256 sha;
      sha.update(content.data(), content.size());
      entry.sha256 = sha.finish();
      if (pieceSize != 0) entry.pieces = pieceDigests(content, pieceSize);
      manifest.files.push_back(entry);
    }
    manifest.signature = key_.sign(manifest.signedText());
    return manifest;
  }
  [[nodiscard]] std::string manifestFor(unsigned long long pieceSize) const { return manifestOf(pieceSize).text(); }

  [[nodiscard]] std::string folder() const { return root().drive('c') + "/TmpDown"; }
  void trust() { receipt_.trust(brisvane::TrustedKeys::parse(key_.publicKey().text())); }

  // Writes the file into the download folder as a site receives it, in two pieces.
  void receive(const std::string& name, const std::string& content, bool whole = true) {
    const std::string path = folder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const auto id = receipt_.fileOpened(fd);
    const std::size_t half = content.size() / 2;
    for (const auto& piece : {content.substr(0, half), content.substr(half)}) {
      ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      if (id) receipt_.fileWritten(*id, piece.size());
    }
    ::close(fd);
    receipt_.fileReceived(name.c_str(), id, whole);
  }
  // Writes the file as a site receives it over the extension: in pieces of `taken`
  // bytes, each checked on arrival against the piece list the console sent, whose
  // digests it hands over with the whole file.
  void receiveInPieces(const std::string& name, const std::string& content, unsigned long long taken) {
    writeHostFile(folder() + "/" + name, content);
    const platform::UniqueFd file(::open((folder() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);
    receipt_.fileReceivedInPieces(name.c_str(), file.get(),
                                  brisvane::PieceDigests{content.size(), pieceDigests(content, taken)}, taken);
  }
  void receiveAll() {
    receive("brisvane.manifest", manifestText_);
    for (const auto& [name, content] : files_) receive(name, content);
  }
  brisvane::ReceiptVerdict check() { return receipt_.check(kDownload, "2.0.0.0002"); }

  brisvane::PackageSigningKey key_ = *brisvane::PackageSigningKey::generate();
  std::vector<std::pair<std::string, std::string>> files_;
  std::string manifestText_;
  PackageReceipt receipt_;
};

TEST_F(Receipt, AcceptsThePackageAsSigned) {
  trust();
  receiveAll();
  const auto verdict = check();
  EXPECT_TRUE(verdict.checked);
  EXPECT_TRUE(verdict.accepted) << verdict.why;
  EXPECT_EQ(verdict.signer, key_.publicKey());
  EXPECT_EQ(verdict.files, 3u);
}

TEST_F(Receipt, ChecksNothingAtASiteThatTrustsNoKey) {
  receive("anything.bin", "not a package");
  const auto verdict = check();
  EXPECT_FALSE(verdict.checked);
  EXPECT_TRUE(verdict.accepted);
}

TEST_F(Receipt, RefusesAFileLeftFromAnEarlierSession) {
  trust();
  receiveAll();
  writeHostFile(folder() + "/left-over.dll", "from a session that broke off");
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("\"left-over.dll\" was not received from this console"), std::string::npos) << verdict.why;
}

TEST_F(Receipt, ForgetsTheFilesOfAnEarlierSession) {
  trust();
  receiveAll();
  receipt_.clear();
  receive("brisvane.manifest", manifestText_);
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("\"a.txt\" was not received from this console"), std::string::npos) << verdict.why;
}

TEST_F(Receipt, RefusesAFileThatDidNotArriveWhole) {
  trust();
  receiveAll();
  receive("a.txt", files_.back().second, false);
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("\"a.txt\" could not be read whole"), std::string::npos) << verdict.why;
}

TEST_F(Receipt, AFileReceivedAgainIsCheckedAsItIsNow) {
  trust();
  receiveAll();
  receive("a.txt", "replaced by a second packet");
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("differs from the signed file"), std::string::npos) << verdict.why;
}

TEST_F(Receipt, RefusesFilesReceivedBeforeTheSiteTrustedAKey) {
  // Without a trusted key no digest is kept; a key stored in the middle of the
  // session finds files it cannot vouch for.
  receiveAll();
  trust();
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("could not be read whole"), std::string::npos) << verdict.why;
}

TEST_F(Receipt, RefusesAFolderInTheDownloadFolder) {
  trust();
  receiveAll();
  std::filesystem::create_directories(folder() + "/planted");
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("\"planted\" was not received"), std::string::npos) << verdict.why;
}

TEST_F(Receipt, RefusesAManifestThatIsALink) {
  trust();
  for (const auto& [name, content] : files_) receive(name, content);
  writeHostFile(root().path() + "/elsewhere.manifest", manifestText_);
  ASSERT_EQ(::symlink((root().path() + "/elsewhere.manifest").c_str(), (folder() + "/brisvane.manifest").c_str()), 0);
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("manifest cannot be opened"), std::string::npos) << verdict.why;
}

constexpr unsigned long long kPiece = brisvane::kManifestPieceSize;

// A package with a file of several of this signer's pieces.
class PieceReceipt : public Receipt {
 protected:
  void SetUp() override {
    Receipt::SetUp();
    files_.emplace_back("big.bin", patterned(2 * kPiece + kPiece / 2));
  }

  void receiveFiles(const std::string& big) {
    for (const auto& [name, content] : files_) receive(name, name == "big.bin" ? big : content);
  }
  // The big file with one byte changed in the middle of its last piece.
  [[nodiscard]] std::string changedBig() const {
    std::string big = files_.back().second;
    big[2 * kPiece + kPiece / 4] ^= 0x01;
    return big;
  }
};

struct ManifestKind {
  const char* name;
  unsigned long long pieceSize;  // 0: the old form
  bool manifestFirst;            // received before the files, else after them
};

class ManifestKinds : public PieceReceipt, public ::testing::WithParamInterface<ManifestKind> {
 protected:
  void receivePackage(const std::string& big) {
    const std::string manifest = manifestFor(GetParam().pieceSize);
    if (GetParam().manifestFirst) receive("brisvane.manifest", manifest);
    receiveFiles(big);
    if (!GetParam().manifestFirst) receive("brisvane.manifest", manifest);
  }
  // The same over the extension, every file in the pieces a console sends.
  void receivePackageInPieces(const std::string& big) {
    const std::string manifest = manifestFor(GetParam().pieceSize);
    if (GetParam().manifestFirst) receiveInPieces("brisvane.manifest", manifest, kPiece);
    for (const auto& [name, content] : files_) receiveInPieces(name, name == "big.bin" ? big : content, kPiece);
    if (!GetParam().manifestFirst) receiveInPieces("brisvane.manifest", manifest, kPiece);
  }
};

TEST_P(ManifestKinds, AcceptTheFilesAsSigned) {
  trust();
  receivePackage(files_.back().second);
  const auto verdict = check();
  EXPECT_TRUE(verdict.accepted) << verdict.why;
  EXPECT_EQ(verdict.files, 4u);
}

TEST_P(ManifestKinds, RefuseAByteChangedLateInABigFile) {
  trust();
  receivePackage(changedBig());
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("\"big.bin\" differs from the signed file"), std::string::npos) << verdict.why;
}

TEST_P(ManifestKinds, AcceptTheFilesAsSignedWhenTheyCameInPieces) {
  trust();
  receivePackageInPieces(files_.back().second);
  const auto verdict = check();
  EXPECT_TRUE(verdict.accepted) << verdict.why;
  EXPECT_EQ(verdict.files, 4u);
}

// A byte changed on the way, in the piece and in its digest alike: each piece
// matched the list it came with, and the site still finds the file not signed.
TEST_P(ManifestKinds, RefuseAByteChangedInFlightInAPieceAndItsDigest) {
  trust();
  receivePackageInPieces(changedBig());
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("\"big.bin\" differs from the signed file"), std::string::npos) << verdict.why;
}

// The site digests in this signer's pieces until the manifest has come; a manifest
// of another kind that comes after the files has them read once more. Files that
// came in the signer's pieces are checked by the digests they came with.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ManifestKinds,
    ::testing::Values(ManifestKind{"pieces_manifest_first", kPiece, true},
                      ManifestKind{"pieces_manifest_last", kPiece, false},
                      ManifestKind{"old_form_manifest_first", 0, true},
                      ManifestKind{"old_form_manifest_last", 0, false},
                      ManifestKind{"other_pieces_manifest_first", kPiece / 4, true},
                      ManifestKind{"other_pieces_manifest_last", kPiece / 4, false}),
    RowName());

TEST_F(PieceReceipt, RefusesAManifestWhosePiecesDoNotCoverASize) {
  trust();
  auto manifest = manifestOf(kPiece);
  manifest.files.back().pieces.pop_back();
  manifest.signature = key_.sign(manifest.signedText());
  receive("brisvane.manifest", manifest.text());
  receiveFiles(files_.back().second);
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("the package's manifest cannot be read: the pieces of \"big.bin\" do not cover its size"),
            std::string::npos)
      << verdict.why;
}

TEST_F(PieceReceipt, AFileReceivedAgainIsCheckedAsItIsNow) {
  trust();
  receive("brisvane.manifest", manifestFor(kPiece));
  receiveFiles(changedBig());
  receive("big.bin", files_.back().second);
  const auto verdict = check();
  EXPECT_TRUE(verdict.accepted) << verdict.why;
}

TEST_F(PieceReceipt, AFileDiscardedWhileItsPiecesAreDigestedCanComeAgain) {
  trust();
  receive("brisvane.manifest", manifestFor(kPiece));
  const std::string& big = files_.back().second;
  {
    const platform::UniqueFd file(
        ::open((folder() + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    const auto id = receipt_.fileOpened(file.get());
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(::write(file.get(), big.data(), big.size() - 1), static_cast<ssize_t>(big.size() - 1));
    receipt_.fileWritten(*id, big.size() - 1);
    receipt_.fileDiscarded(id);
  }
  receiveFiles(big);
  const auto verdict = check();
  EXPECT_TRUE(verdict.accepted) << verdict.why;
}

TEST_F(PieceReceipt, AFileThatCannotBeReadBackFails) {
  trust();
  receive("brisvane.manifest", manifestFor(kPiece));
  for (const auto& [name, content] : files_) {
    if (name != "big.bin") receive(name, content);
  }
  const std::string& big = files_.back().second;
  {
    const platform::UniqueFd file(
        ::open((folder() + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    const auto id = receipt_.fileOpened(file.get());
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(::write(file.get(), big.data(), big.size()), static_cast<ssize_t>(big.size()));
    // Gone from the disk before the digests read its last piece back.
    ASSERT_EQ(::ftruncate(file.get(), static_cast<off_t>(2 * kPiece)), 0);
    receipt_.fileWritten(*id, big.size());
    receipt_.fileReceived("big.bin", id, true);
  }
  const auto verdict = check();
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.why.find("\"big.bin\" could not be read whole"), std::string::npos) << verdict.why;
}

}  // namespace
}  // namespace testsupport
