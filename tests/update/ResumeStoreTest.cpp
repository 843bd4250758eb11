// The site's resume store keeps a folder per package within its bounds: the oldest
// goes first, one unused for too long goes, and nothing but such folders stays.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "signing/Sha256.h"
#include "tests/support/TempRoot.h"
#include "update/ResumeStore.h"

namespace {

namespace fs = std::filesystem;
using brisvane::ResumeStore;
using brisvane::Sha256Digest;
using namespace std::chrono_literals;

Sha256Digest manifest(unsigned char seed) {
  Sha256Digest digest{};
  digest.fill(seed);
  return digest;
}

class ResumeStoreTest : public testsupport::MachineRootTest {
 protected:
  [[nodiscard]] std::string entry(unsigned char seed) const {
    return root().drive() + "/SITE_RESUME/" + brisvane::toHex(manifest(seed).data(), 32);
  }
  // An entry holding `bytes` written bytes, last used `age` ago.
  void makeEntry(const ResumeStore& store, unsigned char seed, std::size_t bytes, std::chrono::seconds age) const {
    ASSERT_TRUE(store.open(manifest(seed)).has_value());
    std::ofstream(entry(seed) + "/piece.dat", std::ios::binary) << std::string(bytes, 'x');
    const auto when = fs::file_time_type::clock::now() - age;
    fs::last_write_time(entry(seed), when);
  }
};

TEST_F(ResumeStoreTest, DropsTheOldestWhileItHoldsMoreThanItsSize) {
  const ResumeStore store({.bytes = 300 * 1024, .age = 24h});
  makeEntry(store, 1, 128 * 1024, 3h);
  makeEntry(store, 2, 128 * 1024, 2h);
  makeEntry(store, 3, 128 * 1024, 1h);

  store.prune();

  EXPECT_FALSE(fs::exists(entry(1)));
  EXPECT_TRUE(fs::exists(entry(2)));
  EXPECT_TRUE(fs::exists(entry(3)));
}

TEST_F(ResumeStoreTest, TheOneInUseCountsAsNewest) {
  const ResumeStore store({.bytes = 200 * 1024, .age = 24h});
  makeEntry(store, 1, 128 * 1024, 3h);
  makeEntry(store, 2, 128 * 1024, 1h);

  ASSERT_TRUE(store.open(manifest(1)).has_value());

  EXPECT_TRUE(fs::exists(entry(1)));
  EXPECT_FALSE(fs::exists(entry(2)));
}

TEST_F(ResumeStoreTest, DropsWhatIsTooOldAndWhatIsNoEntry) {
  const ResumeStore store({.bytes = 1 << 30, .age = 24h});
  makeEntry(store, 1, 1024, 25h);
  makeEntry(store, 2, 1024, 23h);
  const std::string folder = root().drive() + "/SITE_RESUME";
  std::ofstream(folder + "/stray.txt") << "not an entry";
  fs::create_directories(folder + "/notHex");
  fs::create_directory_symlink(root().drive(), folder + "/" + std::string(64, 'a'));

  store.prune();

  EXPECT_FALSE(fs::exists(entry(1)));
  EXPECT_TRUE(fs::exists(entry(2)));
  EXPECT_FALSE(fs::exists(folder + "/stray.txt"));
  EXPECT_FALSE(fs::exists(folder + "/notHex"));
  EXPECT_FALSE(fs::is_symlink(folder + "/" + std::string(64, 'a')));
  EXPECT_TRUE(fs::exists(root().drive()));  // a link goes, never what it points to
}

TEST_F(ResumeStoreTest, KeepsNothingWithNoSize) {
  const ResumeStore store({.bytes = 0, .age = 24h});
  EXPECT_FALSE(store.open(manifest(1)).has_value());
  EXPECT_FALSE(fs::exists(root().drive() + "/SITE_RESUME"));
}

TEST_F(ResumeStoreTest, AWholePackageMovesToTheDownloadFolderAndBack) {
  const ResumeStore store({});
  makeEntry(store, 1, 1024, 0s);

  ASSERT_TRUE(ResumeStore::moveToDownload(manifest(1)));
  EXPECT_TRUE(fs::exists(root().drive() + "/TmpDown/piece.dat"));
  EXPECT_FALSE(fs::exists(entry(1)));

  store.moveFromDownload(manifest(1));
  EXPECT_TRUE(fs::exists(entry(1) + "/piece.dat"));
  EXPECT_FALSE(fs::exists(root().drive() + "/TmpDown"));
}

TEST_F(ResumeStoreTest, ADownloadFolderHoldingFilesIsNotReplaced) {
  const ResumeStore store({});
  makeEntry(store, 1, 1024, 0s);
  fs::create_directories(root().drive() + "/TmpDown");
  std::ofstream(root().drive() + "/TmpDown/other.txt") << "another package's";

  EXPECT_FALSE(ResumeStore::moveToDownload(manifest(1)));
  EXPECT_TRUE(fs::exists(entry(1) + "/piece.dat"));
  EXPECT_TRUE(fs::exists(root().drive() + "/TmpDown/other.txt"));
}

}  // namespace
