// brisvane package keygen|sign|verify as an operator runs them.

#include <gtest/gtest.h>

#include "tests/signing/SigningTesting.h"
#include "tests/support/RunProgram.h"

namespace testsupport {
namespace {

class PackageCommand : public ::testing::Test {
 protected:
  static ProgramResult brisvane(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), brisvaneBinary());
    return runProgram({.argv = arguments, .timeoutMs = 60000});
  }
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
  EXPECT_EQ(made.out.find(privateText.substr(privateText.find('\n') + 1, 20)), std::string::npos);

  const auto again = brisvane({"package", "keygen", "--out", key()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(*readHostFile(key()), privateText);

  EXPECT_EQ(brisvane({"package", "verify", package_.path()}).exitCode, 3);
  const auto signing = brisvane({"package", "sign", package_.path(), "--key", key()});
  ASSERT_EQ(signing.exitCode, 0) << signing.err;
  EXPECT_NE(signing.out.find("4 files"), std::string::npos) << signing.out;
  const auto verified = brisvane({"package", "verify", package_.path(), "--key", key() + ".pub"});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;

  writeHostFile(package_ / "a.txt", "changed");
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
  ASSERT_EQ(::chmod(key().c_str(), 0644), 0);
  const auto signing = brisvane({"package", "sign", package_.path(), "--key", key()});
  EXPECT_EQ(signing.exitCode, 1);
  EXPECT_NE(signing.err.find("chmod 600"), std::string::npos) << signing.err;
  EXPECT_FALSE(hostExists(package_ / "brisvane.manifest"));
}

}  // namespace
}  // namespace testsupport
