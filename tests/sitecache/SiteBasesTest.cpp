// What a site offers instead of receiving a file whole: the very file from what it
// holds, only when it reads to the wanted digest, or a base for a delta whose
// rebuilt file is checked.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "delta/Delta.h"
#include "sitecache/CheckedRebuild.h"
#include "sitecache/SiteBases.h"
#include "tests/delta/DeltaTesting.h"
#include "tests/sitecache/CacheTesting.h"

namespace {

namespace fs = std::filesystem;
using brisvane::PackageCache;
using brisvane::SiteBases;
using brisvane::WantedFile;

// Asks a SiteBases for ways to spare a site from receiving a whole file, with a cache and a
// product folder below one temporary top. copyHeld writes a file the site already has, if its
// content is the wanted one, and baseFor offers an older file with its signature for a delta.
// SetUp opens the cache and makes the product's folders before a test keeps or installs anything.
// The last test carries one file through signature, delta and checked rebuild.
std::string asText(const deltatesting::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class SiteBasesTest : public cachetesting::CacheFolders {
 protected:
  void SetUp() override {
    // 64 MiB is far more than these tests keep, so no entry is dropped for size in the middle of
    // one.
    cache = PackageCache::open(cacheFolder(), 64 << 20);
    ASSERT_TRUE(cache.has_value());
    // install makes no folders itself, so bin has to be there first.
    fs::create_directories(product() + "/bin");
  }

  [[nodiscard]] std::string product() const { return top() + "/product"; }
  void install(const std::string& relative, const std::string& content) const {
    testsupport::writeHostFile(product() + "/" + relative, content);
  }
  void keep(const std::vector<std::pair<std::string, std::string>>& files) {
    // The counter gives each package its own folder, so files of an earlier one do not slip into
    // the next. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(cache->keep(package("kept" + std::to_string(++kept), files)), PackageCache::Kept::Kept);
  }
  // Passes a plain pointer to the fixture's cache, so the result must not outlive the fixture.
  [[nodiscard]] SiteBases bases() const { return SiteBases(&*cache, product()); }

  // What copyHeld left in a fresh output file, and whether it said it copied.
  std::pair<bool, std::string> held(const SiteBases& from, const std::string& name, const std::string& content) {
    // A new output for each call keeps the bytes of an earlier copy from being taken for this
    // one's.
    const std::string path = top() + "/out" + std::to_string(++outputs);
    const platform::UniqueFd out(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const bool copied = from.copyHeld(WantedFile{name, digestOf(content)}, out.get());
    return {copied, testsupport::readHostFile(path).value_or("<none>")};
  }

  std::optional<PackageCache> cache;
  int kept = 0;
  int outputs = 0;
};

TEST_F(SiteBasesTest, CopiesAKeptFileByItsDigestWhateverItsName) {
  keep({{"old-name.dll", "the library's bytes"}});
  EXPECT_EQ(held(bases(), "new-name.dll", "the library's bytes"), std::make_pair(true, std::string("the library's bytes")));
  // A refusal must also leave the output empty, not holding part of a file.
  EXPECT_EQ(held(bases(), "new-name.dll", "other bytes"), std::make_pair(false, std::string()));
}

TEST_F(SiteBasesTest, CopiesAnInstalledFileOfTheNameOnlyWhenItIsTheWantedOne) {
  install("bin/tool.exe", "installed tool");
  EXPECT_EQ(held(bases(), "tool.exe", "installed tool"), std::make_pair(true, std::string("installed tool")));
  // The wanted text differs in one letter and has the same length, so name and size agree and only
  // the digest refuses it.
  EXPECT_EQ(held(bases(), "tool.exe", "installed toox"), std::make_pair(false, std::string()));
  // Having neither a cache nor a product folder is allowed and simply finds nothing.
  EXPECT_EQ(held(SiteBases(nullptr, std::nullopt), "tool.exe", "installed tool"), std::make_pair(false, std::string()));
}

TEST_F(SiteBasesTest, AKeptCopyAlteredOnTheDiskIsPassedOverForTheInstalledOne) {
  keep({{"tool.exe", "installed tool"}});
  testsupport::writeHostFile(cacheFolder() + "/p" + std::string(19, '0') + "1/tool.exe", "installed toox");
  // The record still shows the wanted digest, so the altered copy is tried and fails on its bytes.
  // The output must be empty again afterwards.
  EXPECT_EQ(held(bases(), "tool.exe", "installed tool"), std::make_pair(false, std::string()));
  install("bin/tool.exe", "installed tool");
  // Now the installed file is tried after the kept copy has failed. Its text must stand alone in
  // the output, with no remains of the first try.
  EXPECT_EQ(held(bases(), "tool.exe", "installed tool"), std::make_pair(true, std::string("installed tool")));
}

TEST_F(SiteBasesTest, OffersTheNewestKeptCopyAsABaseThenTheInstalledFile) {
  install("bin/engine.dll", "installed engine");
  std::optional<brisvane::DeltaBase> base = bases().baseFor("engine.dll");
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(base->from, brisvane::DeltaBase::From::Installed);
  // The sizes tell the candidates apart: 16 bytes installed, 17 for the first kept copy and 18 for
  // the second.
  EXPECT_EQ(base->size, std::string("installed engine").size());

  keep({{"engine.dll", "first kept engine"}});
  keep({{"engine.dll", "second kept engine"}});
  base = bases().baseFor("engine.dll");
  ASSERT_TRUE(base.has_value());
  // The installed engine.dll is still there, so this shows that a kept copy goes before it.
  EXPECT_EQ(base->from, brisvane::DeltaBase::From::Cache);
  EXPECT_EQ(base->size, std::string("second kept engine").size());
  EXPECT_FALSE(bases().baseFor("other.dll").has_value());
}

// The whole exchange of one file: the site's signature, the console's delta, the
// site's checked rebuild.
TEST_F(SiteBasesTest, ABaseItsSignatureAndADeltaRebuildTheNewFile) {
  const deltatesting::Bytes old = deltatesting::noise(500000, 1);
  const deltatesting::Bytes newer = deltatesting::replaced(old, 250000, deltatesting::noise(3000, 2));
  keep({{"engine.dll", asText(old)}});
  const std::optional<brisvane::DeltaBase> base = bases().baseFor("engine.dll");
  ASSERT_TRUE(base.has_value());

  const auto loaded = brisvane::delta::LoadedSignature::load(base->signature, base->signature.size());
  ASSERT_TRUE(loaded.has_value());
  deltatesting::Bytes delta;
  ASSERT_EQ(brisvane::delta::writeDelta(*loaded, deltatesting::memorySource(newer), newer.size(),
                                        [&delta](std::span<const unsigned char> bytes) {
                                          // The delta arrives in pieces that are gathered in
                                          // order; returning true asks for the next.
                                          delta.insert(delta.end(), bytes.begin(), bytes.end());
                                          return true;
                                        }),
            brisvane::delta::DeltaEnd::Made);
  // Only 3000 bytes were replaced in about 500000, so the delta must stay below about 25000. A
  // delta that carried most of the file would rebuild it too, but save nothing.
  EXPECT_LT(delta.size(), newer.size() / 20);

  const platform::UniqueFd out = deltatesting::memoryFile({});
  // The rebuild reads the same open base the signature was made from, and the digest is that of
  // the new file, not of the base.
  brisvane::CheckedRebuild rebuild(base->fd.get(), base->size, digestOf(asText(newer)), out.get());
  EXPECT_EQ(rebuild.feed(delta, true), brisvane::CheckedRebuild::Outcome::Matched);
}

}  // namespace
