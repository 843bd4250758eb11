// The signing keys: their files, their text forms, and signatures made and checked.

#include <gtest/gtest.h>
#include <unistd.h>

#include "signing/PackageKey.h"
#include "tests/signing/SigningTesting.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using brisvane::PackagePublicKey;
using brisvane::PackageSigningKey;
using testsupport::PrintTo;

class KeyFiles : public ::testing::Test {
 protected:
  KeyFiles() : folder_(makeTempFolder("brisvane-keys")) {}
  ~KeyFiles() override { removeTree(folder_); }
  [[nodiscard]] std::string path(const std::string& name) const { return folder_ + "/" + name; }

  static PackageSigningKey newKey() {
    auto key = PackageSigningKey::generate();
    EXPECT_TRUE(key.has_value());
    return std::move(*key);
  }

 private:
  std::string folder_;
};

TEST_F(KeyFiles, SavedKeyIsPrivateAndLoadsToTheSameKey) {
  const auto key = newKey();
  std::string why;
  // Whatever the umask lets through, the private file is the owner's alone.
  const mode_t saved = ::umask(0);
  const bool stored = key.save(path("key"), path("key.pub"), why);
  ::umask(saved);
  ASSERT_TRUE(stored) << why;
  EXPECT_EQ(hostMode(path("key")), 0600);
  EXPECT_EQ(hostMode(path("key.pub")), 0644);
  EXPECT_EQ(readHostFile(path("key.pub")), key.publicKey().text() + "\n");

  const auto loaded = PackageSigningKey::load(path("key"), why);
  ASSERT_TRUE(loaded.has_value()) << why;
  EXPECT_EQ(loaded->publicKey(), key.publicKey());
  const auto publicKey = PackagePublicKey::load(path("key.pub"), why);
  ASSERT_TRUE(publicKey.has_value()) << why;
  EXPECT_TRUE(publicKey->verifies("message", loaded->sign("message")));
}

TEST_F(KeyFiles, PublicTextHoldsNothingOfThePrivateFile) {
  const auto key = newKey();
  std::string why;
  ASSERT_TRUE(key.save(path("key"), path("key.pub"), why)) << why;
  const std::string privateText = *readHostFile(path("key"));
  const std::string publicText = *readHostFile(path("key.pub"));
  // The base64 body of the private file: none of it may show in the public one.
  const auto bodyStart = privateText.find('\n') + 1;
  const std::string body = privateText.substr(bodyStart, privateText.find('\n', bodyStart) - bodyStart);
  ASSERT_GE(body.size(), 40u);
  EXPECT_EQ(publicText.find(body.substr(16, 24)), std::string::npos);
  EXPECT_EQ(publicText.rfind("ed25519:", 0), 0u);
}

TEST_F(KeyFiles, NeverWritesOverAFileOrThroughALink) {
  const auto key = newKey();
  std::string why;
  writeHostFile(path("taken"), "someone's file");
  EXPECT_FALSE(key.save(path("taken"), path("taken.pub"), why));
  EXPECT_EQ(readHostFile(path("taken")), "someone's file");
  EXPECT_FALSE(hostExists(path("taken.pub")));

  ASSERT_EQ(::symlink(path("target").c_str(), path("planted").c_str()), 0);
  EXPECT_FALSE(key.save(path("planted"), path("planted.pub"), why));
  EXPECT_FALSE(hostExists(path("target")));

  // A public file in the way takes the private one away again.
  writeHostFile(path("fresh.pub"), "in the way");
  EXPECT_FALSE(key.save(path("fresh"), path("fresh.pub"), why));
  EXPECT_FALSE(hostExists(path("fresh")));
}

TEST_F(KeyFiles, RefusesAPrivateFileOthersMayRead) {
  const auto key = newKey();
  std::string why;
  ASSERT_TRUE(key.save(path("key"), path("key.pub"), why)) << why;
  ASSERT_EQ(::chmod(path("key").c_str(), 0640), 0);
  EXPECT_FALSE(PackageSigningKey::load(path("key"), why).has_value());
  EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;
}

TEST_F(KeyFiles, RefusesFilesThatHoldNoKey) {
  std::string why;
  writeHostFile(path("junk"), "-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n");
  ::chmod(path("junk").c_str(), 0600);
  EXPECT_FALSE(PackageSigningKey::load(path("junk"), why).has_value());
  EXPECT_FALSE(PackageSigningKey::load(path("missing"), why).has_value());
  EXPECT_FALSE(PackagePublicKey::load(path("junk"), why).has_value());
}

struct KeyTextCase {
  const char* name;
  std::string text;
  bool valid;
};

class PublicKeyText : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(PublicKeyText, ReadsOnlyTheWholeForm) {
  const auto key = PackagePublicKey::fromText(GetParam().text);
  EXPECT_EQ(key.has_value(), GetParam().valid);
  if (key) {
    EXPECT_EQ(key->text(), "ed25519:" + std::string(64, 'a'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PublicKeyText,
    ::testing::Values(KeyTextCase{"lower", "ed25519:" + std::string(64, 'a'), true},
                      KeyTextCase{"upper", "ed25519:" + std::string(64, 'A'), true},
                      KeyTextCase{"no_prefix", std::string(64, 'a'), false},
                      KeyTextCase{"short", "ed25519:" + std::string(62, 'a'), false},
                      KeyTextCase{"long", "ed25519:" + std::string(66, 'a'), false},
                      KeyTextCase{"not_hex", "ed25519:" + std::string(63, 'a') + "g", false},
                      KeyTextCase{"empty", "", false}),
    RowName());

TEST(PackageSignature, VerifiesOnlyTheMessageAndTheKeyItWasMadeWith) {
  const auto key = PackageSigningKey::generate();
  const auto other = PackageSigningKey::generate();
  ASSERT_TRUE(key && other);
  auto signature = key->sign("the signed text");
  EXPECT_TRUE(key->publicKey().verifies("the signed text", signature));
  EXPECT_FALSE(key->publicKey().verifies("the signed text!", signature));
  EXPECT_FALSE(other->publicKey().verifies("the signed text", signature));
  signature[10] ^= 1;
  EXPECT_FALSE(key->publicKey().verifies("the signed text", signature));
}

TEST(Sha256, MatchesTheStandardVectorsInPieces) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  brisvane::Sha256 sha;
  sha.update("a", 1);
  sha.update("bc", 2);
  const auto digest = sha.finish();
  EXPECT_EQ(brisvane::toHex(digest.data(), digest.size()), sha256Hex("abc"));
}

}  // namespace
}  // namespace testsupport
