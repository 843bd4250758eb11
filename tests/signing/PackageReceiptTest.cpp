// The site's check of what it received against the manifest and the keys it trusts,
// with the download folder as a site leaves it in odd cases.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "signing/PackageManifest.h"
#include "signing/PackageReceipt.h"
#include "signing/TrustedKeys.h"
#include "tests/signing/SigningTesting.h"

namespace testsupport {
namespace {

using brisvane::PackageReceipt;

constexpr const char* kDownload = "C:\\TmpDown\\";

class Receipt : public MachineRootTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder());
    files_ = {{"version.txt", "2.0.0.0002"}, {"setup.exe", "#!/bin/sh\n"}, {"a.txt", "the first file"}};
    brisvane::PackageManifest manifest;
    manifest.version = "2.0.0.0002";
    manifest.key = key_.publicKey();
    for (const auto& [name, content] : files_) {
      brisvane::ManifestEntry entry;
      entry.path = name.c_str();
      entry.size = content.size();
      brisvane::Sha256 sha;
      sha.update(content.data(), content.size());
      entry.sha256 = sha.finish();
      manifest.files.push_back(entry);
    }
    manifest.signature = key_.sign(manifest.signedText());
    manifestText_ = manifest.text();
  }

  [[nodiscard]] std::string folder() const { return root().drive('c') + "/TmpDown"; }
  void trust() const { ASSERT_EQ(brisvane::TrustedKeys::add(key_.publicKey()), 0); }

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

}  // namespace
}  // namespace testsupport
