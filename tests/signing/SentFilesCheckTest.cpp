// The console's check of a signed package: names and sizes before it connects, the
// digests of each file as it is sent, whichever way it goes, and a file changed in
// between found before the site is asked to install.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sync/UniqueFd.h"
#include "signing/PackageSigner.h"
#include "signing/SentFilesCheck.h"
#include "tests/signing/SigningTesting.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;
constexpr unsigned long long kPiece = brisvane::kManifestPieceSize;

struct SendWay {
  const char* name;
  unsigned long long pieceSize;  // the pieces the console sends files in; 0: whole
};

// The small package and a file of several pieces, signed and checked for sending.
class SentFiles : public ::testing::TestWithParam<SendWay> {
 protected:
  void SetUp() override {
    writeHostFile(package_ / "data/big.bin", patterned(2 * kPiece + 999));
    ASSERT_TRUE(brisvane::signPackage(package_.path().c_str(), key_).done);
    const auto verdict = brisvane::checkPackageForSending(package_.path().c_str());
    ASSERT_TRUE(verdict.valid) << verdict.why;
    ASSERT_NE(verdict.manifest, nullptr);
    manifest_ = verdict.manifest;
  }

  // Sends every file the way of the row, as the session does, under its bare name.
  void send(brisvane::SentFilesCheck& check, const std::vector<std::string>& skipped = {}) const {
    for (const char* path : {"version.txt", "setup.exe", "a.txt", "data/b.dat", "data/big.bin", "brisvane.manifest"}) {
      const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
      if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
      const platform::UniqueFd file(::open((package_ / path).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(file) << path;
      const unsigned long long taken = GetParam().pieceSize;
      if (taken == 0) {
        check.sending(name.c_str(), file.get());
      } else {
        const std::string bytes = readHostFile(package_ / path).value_or("");
        check.sendingInPieces(name.c_str(), file.get(), {bytes.size(), pieceDigests(bytes, taken)}, taken);
      }
    }
  }
  // The same size, one byte otherwise.
  void changeAByteOf(const std::string& path) const {
    std::string bytes = readHostFile(package_ / path).value_or("");
    bytes[bytes.size() / 2] ^= 0x20;
    writeHostFile(package_ / path, bytes);
  }

  SmallPackage package_;
  brisvane::PackageSigningKey key_ = *brisvane::PackageSigningKey::generate();
  std::shared_ptr<const brisvane::PackageManifest> manifest_;
};

TEST_P(SentFiles, AreTheSignedOnesWhenNothingChanged) {
  brisvane::SentFilesCheck check(manifest_);
  send(check);
  const auto problems = check.problems();
  EXPECT_TRUE(problems.empty()) << brisvane::describeProblems(problems);
}

TEST_P(SentFiles, FindAByteChangedAfterTheCheck) {
  for (const char* path : {"a.txt", "data/big.bin"}) {
    SCOPED_TRACE(path);
    changeAByteOf(path);
    brisvane::SentFilesCheck check(manifest_);
    send(check);
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    EXPECT_EQ(check.problems(), std::vector<std::string>{"\"" + name + "\" differs from the signed file"});
    changeAByteOf(path);  // back as signed
  }
}

TEST_P(SentFiles, FindASignedFileNotSent) {
  brisvane::SentFilesCheck check(manifest_);
  send(check, {"b.dat"});
  EXPECT_EQ(check.problems(), std::vector<std::string>{"\"b.dat\" is missing"});
}

INSTANTIATE_TEST_SUITE_P(Ways, SentFiles,
                         ::testing::Values(SendWay{"whole", 0}, SendWay{"in_the_signed_pieces", kPiece},
                                           SendWay{"in_other_pieces", kPiece / 4}),
                         RowName());

// Before it connects the console compares names and sizes; a file changed since
// the manifest was written, or the setup program its check run starts, is digested
// there and then.
class CheckForSending : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(brisvane::signPackage(package_.path().c_str(), key_).done); }

  SmallPackage package_;
  brisvane::PackageSigningKey key_ = *brisvane::PackageSigningKey::generate();
};

TEST_F(CheckForSending, RefusesAFileChangedWithItsSizeAndTimesKept) {
  const std::string path = package_ / "a.txt";
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string bytes = readHostFile(path).value_or("");
  bytes[0] ^= 0x20;
  writeHostFile(path, bytes);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  const auto verdict = brisvane::checkPackageForSending(package_.path().c_str());
  EXPECT_FALSE(verdict.valid);
  EXPECT_NE(verdict.why.find("\"a.txt\" differs from the signed file"), std::string::npos) << verdict.why;
}

TEST_F(CheckForSending, RefusesAFileOfAnotherSizeOrNotSigned) {
  writeHostFile(package_ / "data/b.dat", "longer than it was when signed");
  writeHostFile(package_ / "c.txt", "not signed");
  const auto verdict = brisvane::checkPackageForSending(package_.path().c_str());
  EXPECT_FALSE(verdict.valid);
  EXPECT_NE(verdict.why.find("differs from the signed file"), std::string::npos) << verdict.why;
  EXPECT_NE(verdict.why.find("\"c.txt\" is not in the manifest"), std::string::npos) << verdict.why;
}

TEST_F(CheckForSending, DigestsOnlyTheSetupProgramOfFilesOlderThanTheManifest) {
  // Every file written well before the manifest, as a package is that was signed
  // some time after it was made.
  const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  for (const char* path : {"version.txt", "setup.exe", "a.txt", "data/b.dat"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (package_ / path).c_str(), old, 0), 0);
  }
  // Their status changed just now (utimensat changes it): a manifest written after
  // that is later than all of them.
  const timespec later[2] = {{0, UTIME_NOW}, {2'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (package_ / "brisvane.manifest").c_str(), later, 0), 0);
  const auto verdict = brisvane::checkPackageForSending(package_.path().c_str());
  EXPECT_TRUE(verdict.valid) << verdict.why;
  EXPECT_EQ(verdict.digested, 1u);
  EXPECT_EQ(verdict.files, 4u);
}

}  // namespace
}  // namespace testsupport
