// The site keeps the packages it installed, as bases for the next updates: only an
// installed one, in the size the operator gave, and says so at its start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "signing/Sha256.h"
#include "sitecache/PackageCache.h"
#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/HostFiles.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

const std::string kPayload = "the bytes of a payload that only this package has\n";

brisvane::FileDigest digestOf(const std::string& content) {
  brisvane::Sha256 sha;
  sha.update(content.data(), content.size());
  return {content.size(), sha.finish()};
}

class SitePackageCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine.installProduct());
    package.addFile("payload.bin", kPayload);
  }

  [[nodiscard]] int push(const SiteProcess& site) const {
    ChildStart start;
    start.argv = console.commandLine({"console", "push", "--site", "127.0.0.1:" + std::to_string(site.port()),
                                      "--package", package.path(), "--yes"});
    start.environment = console.environment();
    ChildProgram program(start);
    return program.waitForExit();
  }

  [[nodiscard]] std::string cacheFolder() const { return machine.driveC() + "/SITE_CACHE"; }

  // Whether the site's cache holds the payload; read once the site has stopped.
  [[nodiscard]] bool cacheHoldsThePayload() const {
    if (!fs::exists(cacheFolder())) return false;
    const auto cache = brisvane::PackageCache::open(cacheFolder(), UINT64_MAX);
    return cache && cache->findByDigest(digestOf(kPayload)).has_value() && cache->findByName("setup.exe").has_value();
  }

  SiteMachine machine;
  ConsoleMachine console;
  PackageFolder package;
};

TEST_F(SitePackageCache, KeepsAnInstalledPackageAndSaysItsSizeAtItsStart) {
  auto site = machine.startSite({"--cache-size", "2M"});
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->waitForLine("keeping up to 2 MiB of installed packages in c:\\SITE_CACHE")) << site->output();
  EXPECT_EQ(push(*site), 0) << site->output();
  EXPECT_TRUE(site->waitForLine("setup succeeded")) << site->output();
  EXPECT_EQ(site->stop(), 0);
  EXPECT_TRUE(cacheHoldsThePayload());
  EXPECT_FALSE(machine.hasDownloadFolder());
}

TEST_F(SitePackageCache, KeepsNothingOfAPackageWhoseSetupFailed) {
  writeHostFile(package.path() + "/setup.exe",
                "#!/bin/sh\n"
                "for a in \"$@\"; do [ \"$a\" = /p ] && { printf success > installerror.txt; exit 0; }; done\n"
                "printf 'failure: on purpose' > installerror.txt\n");
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  EXPECT_NE(push(*site), 0);
  EXPECT_TRUE(site->waitForLine("the backup was restored")) << site->output();
  EXPECT_EQ(site->stop(), 0);
  EXPECT_FALSE(cacheHoldsThePayload());
}

TEST_F(SitePackageCache, OfSizeZeroKeepsNothingFromThisStartOn) {
  auto site = machine.startSite({"--cache-size", "0"});
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->waitForLine("keeping no installed package")) << site->output();
  EXPECT_EQ(push(*site), 0) << site->output();
  EXPECT_TRUE(site->waitForLine("setup succeeded")) << site->output();
  EXPECT_EQ(site->stop(), 0);
  EXPECT_FALSE(cacheHoldsThePayload());
  // Stored: the next start keeps nothing either, unasked.
  auto restarted = machine.startSite();
  ASSERT_NE(restarted, nullptr);
  EXPECT_TRUE(restarted->waitForLine("keeping no installed package")) << restarted->output();
  EXPECT_EQ(restarted->stop(), 0);
}

TEST_F(SitePackageCache, RemovesWhatACrashLeftInTheCacheBeforeItServes) {
  const std::string halfMade = cacheFolder() + "/new." + std::string(19, '0') + "1";
  fs::create_directories(halfMade);
  ::chmod(cacheFolder().c_str(), 0700);
  writeHostFile(halfMade + "/payload.bin", kPayload);
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->waitForLine("keeping up to")) << site->output();
  EXPECT_EQ(site->stop(), 0);
  EXPECT_FALSE(fs::exists(halfMade));
  EXPECT_TRUE(fs::exists(cacheFolder()));
}

TEST_F(SitePackageCache, RefusesASizeThatIsNoSize) {
  const auto result = machine.brisvane({"site", "--cache-size", "lots"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--cache-size"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace testsupport
