// Signing a package folder and checking it before it is sent: the round trip, each
// way a package can change after signing, and the packages that cannot be signed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "signing/PackageManifest.h"
#include "signing/PackageSigner.h"
#include "tests/signing/SigningTesting.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using brisvane::PackageSigningKey;
using testsupport::PrintTo;

// Signs a small package folder, changes it and checks what signPackage and verifyPackage report,
// by their flags and by words in why. The manifest on disk links the steps: signing writes it, a
// test changes the files or the manifest itself, and verifying reads the folder again. Two
// parameterised fixtures run tables of changes, one made after signing and one before it. A last
// fixture adds a file of several pieces and signs in its SetUp, so its tests start from a signed
// package and do not call signIt.
class PackageSigner : public MachineRootTest {
 protected:
  // A failed ASSERT here leaves this helper alone, and the test goes on. The 4 are version.txt,
  // setup.exe, a.txt and data/b.dat; the manifest is not counted, so signing again gives 4 as
  // well.
  void signIt() {
    const auto signing = brisvane::signPackage(package_.path().c_str(), key_);
    ASSERT_TRUE(signing.done) << signing.why;
    EXPECT_EQ(signing.files, 4u);
    EXPECT_STREQ(signing.version, "2.0.0.0002");
  }

  SmallPackage package_;
  PackageSigningKey key_ = *PackageSigningKey::generate();
};

TEST_F(PackageSigner, SignedPackageVerifiesWithItsKey) {
  signIt();
  const auto verdict = brisvane::verifyPackage(package_.path().c_str());
  EXPECT_TRUE(verdict.signedPackage);
  EXPECT_TRUE(verdict.valid) << verdict.why;
  EXPECT_EQ(verdict.signer, key_.publicKey());
  EXPECT_EQ(verdict.files, 4u);
  EXPECT_TRUE(brisvane::verifyPackage(package_.path().c_str(), key_.publicKey()).valid);

  // The signature itself still holds; the verdict fails because the signer is not the key asked
  // for.
  const auto other = PackageSigningKey::generate();
  const auto byOther = brisvane::verifyPackage(package_.path().c_str(), other->publicKey());
  EXPECT_FALSE(byOther.valid);
  EXPECT_NE(byOther.why.find("not by the key given"), std::string::npos) << byOther.why;
}

TEST_F(PackageSigner, SigningAgainReplacesTheManifest) {
  signIt();
  writeHostFile(package_ / "a.txt", "a new first file");
  signIt();
  EXPECT_TRUE(brisvane::verifyPackage(package_.path().c_str()).valid);
  EXPECT_FALSE(hostExists(package_ / "brisvane.manifest.new"));
}

TEST_F(PackageSigner, AnUnsignedPackageIsNotValid) {
  const auto verdict = brisvane::verifyPackage(package_.path().c_str());
  // Tells a folder without a manifest from one whose check failed: the changed packages below keep
  // this flag true.
  EXPECT_FALSE(verdict.signedPackage);
  EXPECT_FALSE(verdict.valid);
  EXPECT_NE(verdict.why.find("not signed"), std::string::npos) << verdict.why;
}

struct Change {
  const char* name;
  // A plain function pointer, so the lambdas in the table capture nothing and reach the package
  // through the parameter.
  void (*apply)(const SmallPackage& package);
  const char* words;  // in the verdict
};

class ChangedPackage : public PackageSigner, public ::testing::WithParamInterface<Change> {};

// The change comes after signing. signedPackage stays true even for manifest_cut, whose manifest
// can no longer be read.
TEST_P(ChangedPackage, NoLongerVerifies) {
  signIt();
  GetParam().apply(package_);
  const auto verdict = brisvane::verifyPackage(package_.path().c_str());
  EXPECT_TRUE(verdict.signedPackage);
  EXPECT_FALSE(verdict.valid);
  EXPECT_NE(verdict.why.find(GetParam().words), std::string::npos) << verdict.why;
}

// Call it only once the package is signed, since the optional is dereferenced without a check.
std::string manifestOf(const SmallPackage& package) { return *readHostFile(package / "brisvane.manifest"); }

// "first fil3" is as long as the signed "first file", ten bytes, so the digest has to find it,
// while file_grown changes the size too. A moved a.txt counts as missing because the manifest
// lists files with their folders.
INSTANTIATE_TEST_SUITE_P(
    Ways, ChangedPackage,
    ::testing::Values(
        Change{"file_changed", [](const SmallPackage& p) { writeHostFile(p / "a.txt", "first fil3"); },
               "\"a.txt\" differs"},
        Change{"file_grown", [](const SmallPackage& p) { writeHostFile(p / "data/b.dat", "second file, in a folder!"); },
               "differs"},
        Change{"file_added", [](const SmallPackage& p) { writeHostFile(p / "data/extra.dat", "x"); },
               "\"data\\extra.dat\" is not in the manifest"},
        Change{"file_removed", [](const SmallPackage& p) { std::filesystem::remove(p / "a.txt"); },
               "\"a.txt\" is missing"},
        Change{"file_moved",
               [](const SmallPackage& p) { std::filesystem::rename(p / "a.txt", p / "data/a.txt"); },
               "is missing"},
        Change{"version_changed", [](const SmallPackage& p) { writeHostFile(p / "version.txt", "2.0.0.0003"); },
               "\"version.txt\" differs"},
        Change{"manifest_edited",
               [](const SmallPackage& p) {
                 std::string text = manifestOf(p);
                 // Both versions are 10 characters long and only the first match is replaced, so
                 // the manifest still parses and it is the signature that fails.
                 text.replace(text.find("2.0.0.0002"), 10, "2.0.0.0003");
                 writeHostFile(p / "brisvane.manifest", text);
               },
               "signature does not verify"},
        Change{"manifest_cut",
               [](const SmallPackage& p) {
                 const std::string text = manifestOf(p);
                 writeHostFile(p / "brisvane.manifest", text.substr(0, text.size() / 2));
               },
               "cannot be read"}),
    RowName());

TEST_F(PackageSigner, AVersionOtherThanTheManifestsIsNamed) {
  // Re-signed by hand with another version than the file's: the signature holds,
  // the version check does not.
  signIt();
  std::string text = manifestOf(package_);
  text.replace(text.find("2.0.0.0002"), 10, "9.9.9.9999");
  text.erase(text.find("SIGNATURE"));
  std::string why;
  // The 128 zeros fill the signature line so that the text parses; they are replaced before the
  // manifest is written.
  auto manifest = brisvane::PackageManifest::parse(text + "SIGNATURE \"" + std::string(128, '0') + "\"\n", why);
  ASSERT_TRUE(manifest.has_value()) << why;
  // signedText() is taken after the version was changed, so the signature covers 9.9.9.9999 and
  // verifying gets as far as comparing it with version.txt.
  manifest->signature = key_.sign(manifest->signedText());
  writeHostFile(package_ / "brisvane.manifest", manifest->text());
  const auto verdict = brisvane::verifyPackage(package_.path().c_str());
  EXPECT_FALSE(verdict.valid);
  EXPECT_NE(verdict.why.find("version \"9.9.9.9999\" is not the version file's \"2.0.0.0002\""), std::string::npos)
      << verdict.why;
}

struct Unsignable {
  const char* name;
  void (*apply)(const SmallPackage& package);
  const char* words;
};

class UnsignablePackage : public PackageSigner, public ::testing::WithParamInterface<Unsignable> {};

// The folder has no manifest when signing starts, so one found in its root afterwards would come
// from the refused signing.
TEST_P(UnsignablePackage, IsNotSigned) {
  GetParam().apply(package_);
  const auto signing = brisvane::signPackage(package_.path().c_str(), key_);
  EXPECT_FALSE(signing.done);
  EXPECT_NE(signing.why.find(GetParam().words), std::string::npos) << signing.why;
  EXPECT_FALSE(hostExists(package_ / "brisvane.manifest"));
}

// data/A.TXT clashes with a.txt although folder and case differ: files are sent under their bare
// names, where the two would meet.
INSTANTIATE_TEST_SUITE_P(
    Ways, UnsignablePackage,
    ::testing::Values(
        Unsignable{"no_version_file", [](const SmallPackage& p) { std::filesystem::remove(p / "version.txt"); },
                   "no version.txt"},
        Unsignable{"same_name_in_two_folders",
                   [](const SmallPackage& p) { writeHostFile(p / "data/A.TXT", "another"); }, "under one name"},
        Unsignable{"manifest_name_in_a_folder",
                   [](const SmallPackage& p) { writeHostFile(p / "data/brisvane.manifest", "x"); }, "manifest's name"},
        Unsignable{"empty_file", [](const SmallPackage& p) { writeHostFile(p / "data/empty", ""); }, "is empty"},
        Unsignable{"unreadable_file",
                   [](const SmallPackage& p) {
                     // A link to nowhere is listed like a file and cannot be read.
                     ::symlink((p.holder() + "/nowhere").c_str(), (p / "dangling").c_str());
                   },
                   "cannot be read"}),
    RowName());

constexpr unsigned long long kPiece = brisvane::kManifestPieceSize;

// A big file of several pieces beside the small ones.
class BigFileSigner : public PackageSigner {
 protected:
  // big_ is already filled, as member initialisers run before SetUp. signIt would fail on this
  // package, which has 5 files instead of 4.
  void SetUp() override {
    writeHostFile(package_ / "data/big.bin", big_);
    const auto signing = brisvane::signPackage(package_.path().c_str(), key_);
    ASSERT_TRUE(signing.done) << signing.why;
  }
  [[nodiscard]] brisvane::PackageManifest manifest() const {
    std::string why;
    auto read = brisvane::PackageManifest::parse(manifestOf(package_), why);
    // ASSERT needs a function that returns void, so a manifest that cannot be read is reported
    // here and an empty one is returned.
    EXPECT_TRUE(read.has_value()) << why;
    return read.value_or(brisvane::PackageManifest{});
  }
  // Re-signed in the old form: whole digests only.
  void resignInTheOldForm() const {
    auto old = manifest();
    // The size and the piece lists are dropped together, and the signature is made last, over the
    // text already in the old form.
    old.pieceSize = 0;
    for (auto& entry : old.files) entry.pieces.clear();
    old.signature = key_.sign(old.signedText());
    writeHostFile(package_ / "brisvane.manifest", old.text());
  }
  void changeALateByte() const {
    std::string changed = big_;
    // Flips one bit 1000 bytes past the second piece, within the 4321 bytes that follow it. The
    // file's size stays the same, so a digest has to tell.
    changed[2 * kPiece + 1000] ^= 0x40;
    writeHostFile(package_ / "data/big.bin", changed);
  }

  std::string big_ = patterned(2 * kPiece + 4321);
};

TEST_F(BigFileSigner, ListsEveryPieceBesideTheWholeDigest) {
  const auto signedManifest = manifest();
  EXPECT_EQ(signedManifest.pieceSize, kPiece);
  // Looked up by its bare name, though it lies in the data folder.
  const auto* big = signedManifest.findByName("big.bin");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->size, big_.size());
  EXPECT_EQ(brisvane::toHex(big->sha256.data(), big->sha256.size()), sha256Hex(big_));
  EXPECT_EQ(big->pieces, pieceDigests(big_, kPiece));
  const auto* small = signedManifest.findByName("a.txt");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->pieces, pieceDigests("first file", kPiece));
  EXPECT_TRUE(brisvane::verifyPackage(package_.path().c_str()).valid);
}

TEST_F(BigFileSigner, AByteChangedInALatePieceIsFound) {
  changeALateByte();
  const auto verdict = brisvane::verifyPackage(package_.path().c_str());
  EXPECT_FALSE(verdict.valid);
  EXPECT_NE(verdict.why.find("\"data\\big.bin\" differs from the signed file"), std::string::npos) << verdict.why;
}

TEST_F(BigFileSigner, AManifestOfTheOldFormIsCheckedByWholeDigests) {
  resignInTheOldForm();
  // Shows that re-signing took the pieces out, so the verdicts below rest on the whole digests.
  EXPECT_EQ(manifestOf(package_).find("PIECE"), std::string::npos);
  const auto verdict = brisvane::verifyPackage(package_.path().c_str());
  EXPECT_TRUE(verdict.valid) << verdict.why;
  // The four small files and big.bin.
  EXPECT_EQ(verdict.files, 5u);
  changeALateByte();
  const auto changed = brisvane::verifyPackage(package_.path().c_str());
  EXPECT_FALSE(changed.valid);
  EXPECT_NE(changed.why.find("\"data\\big.bin\" differs from the signed file"), std::string::npos) << changed.why;
}

}  // namespace
}  // namespace testsupport
