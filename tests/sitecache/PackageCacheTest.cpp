// The site's kept packages: what they give back, their bound, and what a crash or
// a planted link leaves them.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "sitecache/HashedCopy.h"
#include "sitecache/PackageCache.h"
#include "tests/sitecache/CacheTesting.h"
#include "tests/support/RowName.h"

namespace {

using brisvane::PackageCache;
using Kept = brisvane::PackageCache::Kept;
using testsupport::PrintTo;
namespace fs = std::filesystem;

// Drives a PackageCache on real folders: open takes the cache's folder and its bound in bytes,
// keep copies a package's files into a new entry, and the find calls return a record that openFile
// turns into a descriptor. An entry is a folder named "p" and a 20-digit number, holding the files
// and an entry.txt with their digests, lengths and names. A restart is played by letting one cache
// go before opening another on the same folder. The leftover rows damage that folder between the
// two openings.
class PackageCacheTest : public cachetesting::CacheFolders {
 protected:
  // Reads as many bytes as the record says, not as many as the file has. The two marker texts let
  // a failed comparison tell a file that did not open from one shorter than its record.
  std::string readKept(const PackageCache& cache, const brisvane::CachedFile& file) {
    const platform::UniqueFd fd = cache.openFile(file);
    if (!fd) return "<missing>";
    std::string content(file.size, '\0');
    return ::pread(fd.get(), content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()) ? content
                                                                                                      : "<short>";
  }
};

TEST_F(PackageCacheTest, GivesBackTheFilesItKeptByNameAndByDigest) {
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  ASSERT_TRUE(cache.has_value());
  ASSERT_EQ(cache->keep(package("v1", {{"setup.exe", "#!/bin/sh\n"}, {"data.bin", "first data"}})), Kept::Kept);

  const auto byName = cache->findByName("data.bin");
  ASSERT_TRUE(byName.has_value());
  EXPECT_EQ(readKept(*cache, *byName), "first data");
  EXPECT_EQ(byName->sha256, digestOf("first data").sha256);

  // The digest carries the length as well, and no name is given, so the match rests on content
  // alone.
  const auto byDigest = cache->findByDigest(digestOf("#!/bin/sh\n"));
  ASSERT_TRUE(byDigest.has_value());
  EXPECT_EQ(byDigest->name, "setup.exe");
  EXPECT_FALSE(cache->findByDigest(digestOf("something else")).has_value());
  EXPECT_FALSE(cache->findByName("other.bin").has_value());
}

TEST_F(PackageCacheTest, KeepsWhatItWasGivenAfterThePackageFolderGoes) {
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  const std::string folder = package("v1", {{"data.bin", "kept bytes"}});
  ASSERT_EQ(cache->keep(folder), Kept::Kept);
  // With the source folder gone, only bytes copied into the cache can answer.
  fs::remove_all(folder);
  EXPECT_EQ(readKept(*cache, *cache->findByName("data.bin")), "kept bytes");
}

TEST_F(PackageCacheTest, FindsTheNewestCopyAndAnyCaseOfAName) {
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  ASSERT_EQ(cache->keep(package("v1", {{"Data.bin", "old"}})), Kept::Kept);
  ASSERT_EQ(cache->keep(package("v2", {{"Data.bin", "new"}})), Kept::Kept);
  // Both entries hold a Data.bin, so the name alone is ambiguous and the later entry must win.
  EXPECT_EQ(readKept(*cache, *cache->findByName("Data.bin")), "new");
  EXPECT_EQ(readKept(*cache, *cache->findByName("DATA.BIN")), "new");
  // An older copy's digest is still found.
  EXPECT_TRUE(cache->findByDigest(digestOf("old")).has_value());
}

TEST_F(PackageCacheTest, LetsTheOldestGoOnceItOutgrowsItsSize) {
  // A block is 409600 bytes, and each file adds one digit. Two files make 819202 bytes and fit in
  // 1048576; a third would make 1228803, so the first must go. The digit gives each file its own
  // digest although all are named a.bin.
  const std::string block(400 << 10, 'x');
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  ASSERT_EQ(cache->keep(package("v1", {{"a.bin", block + "1"}})), Kept::Kept);
  ASSERT_EQ(cache->keep(package("v2", {{"a.bin", block + "2"}})), Kept::Kept);
  ASSERT_EQ(cache->keep(package("v3", {{"a.bin", block + "3"}})), Kept::Kept);
  EXPECT_EQ(cache->entryCount(), 2u);
  EXPECT_LE(cache->bytes(), 1u << 20);
  EXPECT_FALSE(cache->findByDigest(digestOf(block + "1")).has_value());
  EXPECT_TRUE(cache->findByDigest(digestOf(block + "2")).has_value());
  // Only two entries are left on the disk too.
  int folders = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cacheFolder())) ++folders;
  EXPECT_EQ(folders, 2);
}

TEST_F(PackageCacheTest, APackageLargerThanTheCacheTakesNothingAway) {
  auto cache = PackageCache::open(cacheFolder(), 1000);
  ASSERT_EQ(cache->keep(package("v1", {{"a.bin", std::string(500, 'a')}})), Kept::Kept);
  // At 1001 bytes the package could not fit even in an empty cache of 1000. That must be settled
  // before old entries are dropped, or the 500 bytes of v1 would be lost for nothing.
  EXPECT_EQ(cache->keep(package("v2", {{"a.bin", std::string(1001, 'b')}})), Kept::TooLarge);
  EXPECT_EQ(cache->entryCount(), 1u);
  EXPECT_EQ(readKept(*cache, *cache->findByName("a.bin")), std::string(500, 'a'));
}

TEST_F(PackageCacheTest, APackageThatCannotBeReadLeavesTheCacheAsItWas) {
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  ASSERT_EQ(cache->keep(package("v1", {{"a.bin", "a"}})), Kept::Kept);
  // A missing folder and, below, a plain file in a folder's place both give Failed, not TooLarge
  // or an exception.
  EXPECT_EQ(cache->keep(top() + "/no-such-package"), Kept::Failed);
  const std::string file = top() + "/a-file";
  testsupport::writeHostFile(file, "not a folder");
  EXPECT_EQ(cache->keep(file), Kept::Failed);
  EXPECT_EQ(cache->entryCount(), 1u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(cacheFolder())) names.push_back(entry.path().filename().string());
  // Listing the folder itself shows that the failed tries left no half-made entry behind, which
  // entryCount alone would not tell.
  EXPECT_EQ(names, std::vector<std::string>{"p" + std::string(19, '0') + "1"});
}

TEST_F(PackageCacheTest, OfSizeZeroKeepsNothingAndEmptiesItself) {
  // The cache is a temporary that is gone after this statement, so the next open finds its entry
  // only on the disk.
  ASSERT_EQ(PackageCache::open(cacheFolder(), 1 << 20)->keep(package("v1", {{"a.bin", "a"}})), Kept::Kept);
  // A bound of zero is a valid setting: open succeeds and drops the old entry, and keep then
  // answers Disabled, so a caller can tell it from a failure.
  auto cache = PackageCache::open(cacheFolder(), 0);
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(cache->entryCount(), 0u);
  EXPECT_EQ(cache->keep(package("v2", {{"a.bin", "b"}})), Kept::Disabled);
  EXPECT_TRUE(fs::is_empty(cacheFolder()));
}

TEST_F(PackageCacheTest, ASmallerSizeAtOpeningLetsTheOldestGo) {
  {
    // The inner block ends this cache's life before the folder is opened again.
    auto cache = PackageCache::open(cacheFolder(), 1 << 20);
    ASSERT_EQ(cache->keep(package("v1", {{"a.bin", std::string(600, '1')}})), Kept::Kept);
    ASSERT_EQ(cache->keep(package("v2", {{"a.bin", std::string(600, '2')}})), Kept::Kept);
  }
  // The two entries hold 1200 bytes against a bound of 1000, so opening must already drop the
  // older one, without waiting for the next keep.
  auto cache = PackageCache::open(cacheFolder(), 1000);
  EXPECT_EQ(cache->entryCount(), 1u);
  EXPECT_EQ(readKept(*cache, *cache->findByName("a.bin")), std::string(600, '2'));
}

TEST_F(PackageCacheTest, IsFoundAgainAfterARestartAndCountsOn) {
  {
    auto cache = PackageCache::open(cacheFolder(), 1 << 20);
    ASSERT_EQ(cache->keep(package("v1", {{"a.bin", "one"}})), Kept::Kept);
  }
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  ASSERT_EQ(cache->entryCount(), 1u);
  // The new entry has to be numbered after the one found on the disk. If counting began again at
  // 1, the two would clash or the order of age would be lost, and "one" could pass for the newest.
  ASSERT_EQ(cache->keep(package("v2", {{"a.bin", "two"}})), Kept::Kept);
  EXPECT_EQ(readKept(*cache, *cache->findByName("a.bin")), "two");
}

TEST_F(PackageCacheTest, KeepsNoLinkOrFolderOfThePackage) {
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  const std::string secret = top() + "/secret";
  testsupport::writeHostFile(secret, "not the package's");
  const std::string folder = package("v1", {{"a.bin", "a"}});
  // The link leads to a file outside the package. Following it would store foreign bytes under a
  // package name.
  ASSERT_EQ(::symlink(secret.c_str(), (folder + "/link.bin").c_str()), 0);
  fs::create_directory(folder + "/sub");
  // Links and folders are passed over, not treated as errors, so the plain file is still kept.
  ASSERT_EQ(cache->keep(folder), Kept::Kept);
  EXPECT_TRUE(cache->findByName("a.bin").has_value());
  EXPECT_FALSE(cache->findByName("link.bin").has_value());
  EXPECT_FALSE(cache->findByName("sub").has_value());
}

TEST_F(PackageCacheTest, RefusesAFolderOthersMayWriteOrALinkInItsPlace) {
  // The mode is set by a separate chmod because the mode of a newly made folder is cut by the
  // umask.
  fs::create_directory(cacheFolder());
  ::chmod(cacheFolder().c_str(), 0777);
  EXPECT_FALSE(PackageCache::open(cacheFolder(), 1 << 20).has_value());
  const std::string linked = top() + "/linked";
  // The folder gets mode 0700 before the link is tried, so the refusal below comes from the link
  // alone. The last check opens the same folder by its own path to prove that.
  ASSERT_EQ(::symlink(cacheFolder().c_str(), linked.c_str()), 0);
  ::chmod(cacheFolder().c_str(), 0700);
  EXPECT_FALSE(PackageCache::open(linked, 1 << 20).has_value());
  EXPECT_TRUE(PackageCache::open(cacheFolder(), 1 << 20).has_value());
}

TEST_F(PackageCacheTest, AKeptFileAlteredOnTheDiskIsNeverCopiedAsTheWantedOne) {
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  const std::string folder = package("v1", {{"a.bin", "the right bytes"}});
  ASSERT_EQ(cache->keep(folder), Kept::Kept);
  const auto kept = cache->findByDigest(digestOf("the right bytes"));
  ASSERT_TRUE(kept.has_value());
  // Same length, other bytes: the record still says the old digest.
  testsupport::writeHostFile(cacheFolder() + "/p" + std::string(19, '0') + "1/a.bin", "the wrong bytes");
  const platform::UniqueFd source = cache->openFile(*kept);
  const std::string copyPath = top() + "/copy";
  const platform::UniqueFd copy(::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // Both texts are 15 bytes long, so no comparison of lengths can tell them apart; the source has
  // to be read and hashed.
  EXPECT_FALSE(brisvane::copyIfMatches(source.get(), digestOf("the right bytes"), copy.get()));

  testsupport::writeHostFile(cacheFolder() + "/p" + std::string(19, '0') + "1/a.bin", "the right bytes");
  const platform::UniqueFd again = cache->openFile(*kept);
  // O_TRUNC clears whatever the refused copy left in the file, and the source was opened anew, so
  // the second try starts clean on both sides.
  const platform::UniqueFd second(::open(copyPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  EXPECT_TRUE(brisvane::copyIfMatches(again.get(), digestOf("the right bytes"), second.get()));
  EXPECT_EQ(testsupport::readHostFile(copyPath), "the right bytes");
}

// What a crash, or a hand, can leave in the cache's folder beside one good entry.
struct LeftoverRow {
  const char* name;
  // Gets the path of the cache's folder and runs while no cache is open on it.
  std::function<void(const std::string& cache)> leave;
};

// Number 1 belongs to the good entry, so these names count as newer. If a leftover were accepted,
// it would win the lookup by name.
const std::string kEntry2 = "p" + std::string(19, '0') + "2";
const std::string kEntry3 = "p" + std::string(19, '0') + "3";

void entryWithFile(const std::string& folder, const std::string& content) {
  fs::create_directory(folder);
  testsupport::writeHostFile(folder + "/a.bin", content);
}

std::vector<LeftoverRow> leftovers() {
  // The 32 digest bytes of "zz" as hex. Rows that write a record use it with length 2, so the
  // record itself is valid and only the file beside it is at fault. The lambdas capture it by
  // value because they run after this function has returned.
  const std::string digest = brisvane::toHex(cachetesting::CacheFolders::digestOf("zz").sha256.data(), 32);
  // The first two rows use the names "new." and "old." with a number instead of "p". Whatever such
  // a folder holds, opening must remove it and not count it as an entry.
  return {
      {"HalfMade", [](const std::string& cache) { entryWithFile(cache + "/new." + std::string(19, '0') + "2", "zz"); }},
      {"HalfRemoved", [](const std::string& cache) { entryWithFile(cache + "/old." + std::string(19, '0') + "0", "zz"); }},
      {"NoRecord", [](const std::string& cache) { entryWithFile(cache + "/" + kEntry2, "zz"); }},
      {"BadRecord",
       [](const std::string& cache) {
         entryWithFile(cache + "/" + kEntry2, "zz");
         testsupport::writeHostFile(cache + "/" + kEntry2 + "/entry.txt", "garbage\n");
       }},
      {"FileMissing",
       [digest](const std::string& cache) {
         fs::create_directory(cache + "/" + kEntry2);
         testsupport::writeHostFile(cache + "/" + kEntry2 + "/entry.txt", digest + " 2 a.bin\n");
       }},
      {"FileOfAnotherLength",
       [digest](const std::string& cache) {
         // The file has 3 bytes where the record says 2, a difference that shows without hashing.
         entryWithFile(cache + "/" + kEntry2, "zzz");
         testsupport::writeHostFile(cache + "/" + kEntry2 + "/entry.txt", digest + " 2 a.bin\n");
       }},
      {"FileALink",
       [digest](const std::string& cache) {
         fs::create_directory(cache + "/" + kEntry2);
         // The link's target has the recorded length and digest, so the entry is wrong only
         // because its file is a link. The target lies in the cache's folder as a stray file and
         // must be removed as well.
         testsupport::writeHostFile(cache + "/zz", "zz");
         fs::create_symlink(cache + "/zz", cache + "/" + kEntry2 + "/a.bin");
         testsupport::writeHostFile(cache + "/" + kEntry2 + "/entry.txt", digest + " 2 a.bin\n");
       }},
      {"EntryALink",
       [](const std::string& cache) {
         // The target lies beside the cache, not in it. Removing the entry must take away the link
         // and leave this folder standing.
         fs::create_directory(cache + "/../elsewhere");
         fs::create_symlink(cache + "/../elsewhere", cache + "/" + kEntry3);
       }},
  };
}

// PackageCacheTest is already a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CacheLeftovers : public PackageCacheTest, public ::testing::WithParamInterface<LeftoverRow> {};

TEST_P(CacheLeftovers, AreRemovedAtOpeningAndNeverGivenAsABase) {
  {
    auto cache = PackageCache::open(cacheFolder(), 1 << 20);
    ASSERT_EQ(cache->keep(package("v1", {{"a.bin", "good"}})), Kept::Kept);
  }
  GetParam().leave(cacheFolder());
  auto cache = PackageCache::open(cacheFolder(), 1 << 20);
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(cache->entryCount(), 1u);
  // A leftover with a higher number also holds an a.bin, so this shows that the damaged one is not
  // preferred for being newer.
  EXPECT_EQ(readKept(*cache, *cache->findByName("a.bin")), "good");
  EXPECT_FALSE(cache->findByDigest(digestOf("zz")).has_value());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(cacheFolder())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"p" + std::string(19, '0') + "1"});
  // What a link pointed to is left alone.
  EXPECT_TRUE(fs::exists(cacheFolder() + "/../elsewhere") || std::string(GetParam().name) != "EntryALink");
}

INSTANTIATE_TEST_SUITE_P(Crashes, CacheLeftovers, ::testing::ValuesIn(leftovers()), testsupport::RowName{});

}  // namespace
