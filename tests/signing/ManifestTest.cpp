// The manifest's text form: what is written reads back, and a file that is not a
// manifest in its written form is refused.

#include <gtest/gtest.h>

#include "signing/PackageManifest.h"
#include "tests/signing/SigningTesting.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using brisvane::PackageManifest;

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

}  // namespace
}  // namespace testsupport
