// brisvane package keygen|sign|verify as an operator runs them.

#include <gtest/gtest.h>

#include <ctime>

#include "signing/PackageManifest.h"
#include "tests/signing/SigningTesting.h"
#include "tests/support/RunProgram.h"

namespace testsupport {
namespace {

// Runs the brisvane program as a child process and judges it by its exit code, its printed text
// and the files it leaves behind. Each test has a small package of its own and makes a key with
// keygen first, since sign needs the key's file. Where the printed text would not show all that
// was signed, the manifest is read back through PackageManifest.
class PackageCommand : public ::testing::Test {
 protected:
  // The arguments are a copy, so the program's path can go in front as argv[0] and callers start
  // at "package".
  static ProgramResult brisvane(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), brisvaneBinary());
    return runProgram({.argv = arguments, .timeoutMs = 60000});
  }
  // Lies outside the package folder, as sign refuses a key kept inside it.
  [[nodiscard]] std::string key() const { return package_.holder() + "/signing.key"; }

  SmallPackage package_;
};

TEST_F(PackageCommand, AKeyMadeByKeygenSignsAPackageThatVerifiesUntilAFileChanges) {
  const auto made = brisvane({"package", "keygen", "--out", key()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(hostMode(key()), 0600);
  const std::string publicKey = *readHostFile(key() + ".pub");
  EXPECT_NE(made.out.find(publicKey), std::string::npos) << made.out;
  // Nothing of the private key's file is shown.
  const std::string privateText = *readHostFile(key());
  EXPECT_EQ(made.out.find("PRIVATE KEY"), std::string::npos);
  // Twenty characters from the second line on, past the header. Without a line break find gives
  // npos, and npos + 1 wraps to 0, so the start of the text is looked for instead.
  EXPECT_EQ(made.out.find(privateText.substr(privateText.find('\n') + 1, 20)), std::string::npos);

  const auto again = brisvane({"package", "keygen", "--out", key()});
  EXPECT_EQ(again.exitCode, 1);
  // The refused keygen must leave the first key in place, as it may already have signed packages.
  EXPECT_EQ(*readHostFile(key()), privateText);

  // 3 stands for a package without a manifest, apart from the 1 that a changed package gives
  // below.
  EXPECT_EQ(brisvane({"package", "verify", package_.path()}).exitCode, 3);
  const auto signing = brisvane({"package", "sign", package_.path(), "--key", key()});
  ASSERT_EQ(signing.exitCode, 0) << signing.err;
  EXPECT_NE(signing.out.find("4 files"), std::string::npos) << signing.out;
  const auto verified = brisvane({"package", "verify", package_.path(), "--key", key() + ".pub"});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;

  writeHostFile(package_ / "a.txt", "changed");
  // Without --key no particular signer is asked for, yet the changed file is still found.
  const auto changed = brisvane({"package", "verify", package_.path()});
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.err.find("\"a.txt\" differs from the signed file"), std::string::npos) << changed.err;
}

TEST_F(PackageCommand, SignRefusesAKeyInsideThePackage) {
  const std::string inside = package_ / "data/signing.key";
  ASSERT_EQ(brisvane({"package", "keygen", "--out", inside}).exitCode, 0);
  const auto signing = brisvane({"package", "sign", package_.path(), "--key", inside});
  EXPECT_EQ(signing.exitCode, 1);
  EXPECT_NE(signing.err.find("would be sent with it"), std::string::npos) << signing.err;
  EXPECT_FALSE(hostExists(package_ / "brisvane.manifest"));
}

TEST_F(PackageCommand, SignRefusesAKeyFileOthersMayRead) {
  ASSERT_EQ(brisvane({"package", "keygen", "--out", key()}).exitCode, 0);
  // 0644 adds reading by group and others to the 0600 that keygen set.
  ASSERT_EQ(::chmod(key().c_str(), 0644), 0);
  const auto signing = brisvane({"package", "sign", package_.path(), "--key", key()});
  EXPECT_EQ(signing.exitCode, 1);
  EXPECT_NE(signing.err.find("chmod 600"), std::string::npos) << signing.err;
  EXPECT_FALSE(hostExists(package_ / "brisvane.manifest"));
}

// The signing sequence comes from the clock, or as given; the downgrade's allowance
// only when asked for. Both are in the signed first line.
TEST_F(PackageCommand, SignWritesTheSigningSequenceAndTheDowngradeAllowance) {
  ASSERT_EQ(brisvane({"package", "keygen", "--out", key()}).exitCode, 0);
  // Read before the program runs, so a sequence taken from the clock cannot be lower.
  const auto now = static_cast<unsigned long long>(std::time(nullptr));
  const auto clocked = brisvane({"package", "sign", package_.path(), "--key", key()});
  ASSERT_EQ(clocked.exitCode, 0) << clocked.err;
  std::string why;
  auto manifest = brisvane::PackageManifest::parse(*readHostFile(package_ / "brisvane.manifest"), why);
  ASSERT_TRUE(manifest.has_value()) << why;
  ASSERT_TRUE(manifest->sequence.has_value());
  EXPECT_GE(*manifest->sequence, now);
  // The 60 seconds match the time limit brisvane() sets for a run.
  EXPECT_LE(*manifest->sequence, now + 60);
  EXPECT_FALSE(manifest->allowDowngrade);
  EXPECT_NE(clocked.out.find("signing sequence " + std::to_string(*manifest->sequence)), std::string::npos)
      << clocked.out;

  // Signs the same folder again: 42 is taken although the manifest it replaces holds a far later
  // sequence.
  const auto given = brisvane({"package", "sign", package_.path(), "--key", key(), "--sequence", "42",
                               "--allow-downgrade"});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  manifest = brisvane::PackageManifest::parse(*readHostFile(package_ / "brisvane.manifest"), why);
  ASSERT_TRUE(manifest.has_value()) << why;
  EXPECT_EQ(manifest->sequence, 42u);
  EXPECT_TRUE(manifest->allowDowngrade);
  EXPECT_TRUE(manifest->signatureVerifies());
  EXPECT_EQ(brisvane({"package", "verify", package_.path(), "--key", key() + ".pub"}).exitCode, 0);

  EXPECT_NE(brisvane({"package", "sign", package_.path(), "--key", key(), "--sequence", "-1"}).exitCode, 0);
}

}  // namespace
}  // namespace testsupport
