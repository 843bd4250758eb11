// A site's settings: what a fresh machine reads, what an operator's change stores, and
// that a bad value stores nothing at all.

#include <gtest/gtest.h>

#include <chrono>

#include <optional>
#include <string>
#include <vector>

#include "common/Configuration.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryText.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"
#include "update/SiteSettings.h"

namespace testsupport {
namespace {

using brisvane::SiteSettings;
using testsupport::PrintTo;

std::string keyText(char digit) { return "ed25519:" + std::string(64, digit); }
brisvane::PackagePublicKey key(char digit) { return *brisvane::PackagePublicKey::fromText(keyText(digit)); }

std::optional<std::string> storedValue(const char* name) {
  return platform::readRegistryText(HKEY_LOCAL_MACHINE, brisvane::kSiteSettingsKey, name, {.maxBytes = 65535}).text;
}

void storeRaw(const char* name, const std::string& text) {
  HKEY settings = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, brisvane::kSiteSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &settings, &disposition),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(settings, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(settings);
}

TEST(SiteSettings, AFreshMachineReadsTheDefaults) {
  TempRoot root;
  const auto settings = SiteSettings::load();
  EXPECT_EQ(settings.storedPort(), std::nullopt);
  EXPECT_EQ(settings.port(), brisvane::kDefaultPort);
  EXPECT_TRUE(settings.allowedConsoles().isLoopbackOnly());
  EXPECT_TRUE(settings.allowedConsoles().allows("127.0.0.1"));
  EXPECT_FALSE(settings.allowedConsoles().allows("10.0.0.1"));
  EXPECT_EQ(settings.idleLimitSeconds(), std::nullopt);
  EXPECT_FALSE(settings.trustedKeys().required());
  EXPECT_EQ(settings.packageCacheBytes(), brisvane::kDefaultPackageCacheBytes);
  EXPECT_EQ(settings.resumeBytes(), brisvane::kDefaultResumeBytes);
  EXPECT_EQ(settings.resumeAge(), std::chrono::hours(brisvane::kDefaultResumeHours));
}

TEST(SiteSettings, AChangeIsStoredAndReadBack) {
  TempRoot root;
  ASSERT_TRUE(SiteSettings::store({.port = 23457,
                                   .allowedConsoles = std::vector<std::string>{"10.0.0.0/8", "", "192.168.1.20"},
                                   .idleLimitSeconds = 30,
                                   .trust = {key('a')}}));
  const auto settings = SiteSettings::load();
  EXPECT_EQ(settings.port(), 23457);
  EXPECT_EQ(settings.allowedConsolesText(), "10.0.0.0/8 192.168.1.20");
  EXPECT_TRUE(settings.allowedConsoles().allows("10.9.8.7"));
  EXPECT_FALSE(settings.allowedConsoles().allows("127.0.0.1"));
  EXPECT_TRUE(SiteSettings::loadAllowedConsoles().allows("192.168.1.20"));
  EXPECT_FALSE(SiteSettings::loadAllowedConsoles().allows("127.0.0.1"));
  EXPECT_EQ(settings.idleLimitSeconds(), 30u);
  EXPECT_TRUE(settings.trustedKeys().trusts(key('a')));
  // What is not named in a change stays; a resume store of no size keeps nothing.
  ASSERT_TRUE(SiteSettings::store({.idleLimitSeconds = 45, .resumeMegabytes = 0ull, .resumeHours = 2u}));
  EXPECT_EQ(SiteSettings::load().resumeBytes(), 0u);
  EXPECT_EQ(SiteSettings::load().resumeAge(), std::chrono::hours(2));
  EXPECT_EQ(SiteSettings::load().port(), 23457);
  EXPECT_EQ(SiteSettings::load().idleLimitSeconds(), 45u);
}

TEST(SiteSettings, ThePackageCacheSizeIsStoredAndZeroTurnsTheCacheOff) {
  TempRoot root;
  ASSERT_TRUE(SiteSettings::store({.packageCacheBytes = std::uint64_t{5} << 30}));
  EXPECT_EQ(SiteSettings::load().packageCacheBytes(), std::uint64_t{5} << 30);
  ASSERT_TRUE(SiteSettings::store({.packageCacheBytes = 0}));
  EXPECT_EQ(SiteSettings::load().packageCacheBytes(), 0u);
}

struct CacheSizeRow {
  const char* name;
  const char* stored;
  std::uint64_t expected;
};

class StoredCacheSize : public ::testing::TestWithParam<CacheSizeRow> {};

TEST_P(StoredCacheSize, IsReadWholeOrAsTheDefault) {
  TempRoot root;
  storeRaw(brisvane::kPackageCacheSizeValue, GetParam().stored);
  EXPECT_EQ(SiteSettings::load().packageCacheBytes(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredCacheSize,
    ::testing::Values(CacheSizeRow{"plain", "1048576", 1048576}, CacheSizeRow{"zero", "0", 0},
                      CacheSizeRow{"trailingText", "100M", brisvane::kDefaultPackageCacheBytes},
                      CacheSizeRow{"negative", "-1", brisvane::kDefaultPackageCacheBytes},
                      CacheSizeRow{"empty", "", brisvane::kDefaultPackageCacheBytes},
                      CacheSizeRow{"pastSixtyFourBits", "99999999999999999999", brisvane::kDefaultPackageCacheBytes}),
    RowName());

TEST(SiteSettings, TrustedKeysAreAddedEachOnce) {
  TempRoot root;
  ASSERT_TRUE(SiteSettings::store({.trust = {key('a'), key('b'), key('a')}}));
  ASSERT_TRUE(SiteSettings::store({.trust = {key('a')}}));
  const auto trusted = SiteSettings::load().trustedKeys();
  EXPECT_EQ(trusted.keys().size(), 2u);
  EXPECT_TRUE(trusted.trusts(key('a')));
  EXPECT_TRUE(trusted.trusts(key('b')));
  EXPECT_FALSE(trusted.trusts(key('c')));
  EXPECT_EQ(storedValue(brisvane::kTrustedPackageKeysValue), keyText('a') + " " + keyText('b'));
}

TEST(SiteSettings, AnEmptyAllowListClearsTheStoredOne) {
  TempRoot root;
  ASSERT_TRUE(SiteSettings::store({.allowedConsoles = std::vector<std::string>{"10.0.0.0/8"}}));
  ASSERT_TRUE(SiteSettings::store({.allowedConsoles = std::vector<std::string>{""}}));
  EXPECT_EQ(storedValue(brisvane::kAllowedConsolesValue), std::nullopt);
  EXPECT_TRUE(SiteSettings::load().allowedConsoles().isLoopbackOnly());
  EXPECT_TRUE(SiteSettings::loadAllowedConsoles().isLoopbackOnly());
}

struct RefusedRow {
  const char* name;
  SiteSettings::Change change;
  SiteSettings::Setting refused;
  const char* why;
};

class RefusedChange : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedChange, IsNamedAndStoresNothing) {
  TempRoot root;
  ASSERT_TRUE(SiteSettings::store({.port = 9000, .idleLimitSeconds = 20}));
  SiteSettings::Change change = GetParam().change;
  // Good values beside the bad one must not be stored either.
  if (!change.port) change.port = 9100;
  change.trust.push_back(key('d'));
  const auto outcome = SiteSettings::store(change);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.invalid);
  EXPECT_EQ(outcome.refused, GetParam().refused);
  EXPECT_NE(outcome.why.find(GetParam().why), std::string::npos) << outcome.why;
  const auto settings = SiteSettings::load();
  EXPECT_EQ(settings.port(), 9000);
  EXPECT_EQ(settings.idleLimitSeconds(), 20u);
  EXPECT_TRUE(settings.allowedConsoles().isLoopbackOnly());
  EXPECT_FALSE(settings.trustedKeys().required());
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedChange,
    ::testing::Values(
        RefusedRow{"badAllowEntry", {.allowedConsoles = std::vector<std::string>{"10.0.0.0/8", "300.1.1.1"}},
                   SiteSettings::Setting::AllowedConsoles, "\"300.1.1.1\" is not an IPv4 address"},
        RefusedRow{"portTooLarge", {.port = 70000}, SiteSettings::Setting::Port, "70000 is not a port"},
        RefusedRow{"portZero", {.port = 0}, SiteSettings::Setting::Port, "0 is not a port"},
        RefusedRow{"idleLimitZero", {.idleLimitSeconds = 0u}, SiteSettings::Setting::IdleLimit, "not a limit"},
        RefusedRow{"idleLimitPastMilliseconds", {.idleLimitSeconds = SiteSettings::kLargestIdleLimitSeconds + 1},
                   SiteSettings::Setting::IdleLimit, "not a limit"},
        RefusedRow{"resumeSizeTooLarge", {.resumeMegabytes = SiteSettings::kLargestResumeMegabytes + 1},
                   SiteSettings::Setting::ResumeSize, "not a size"},
        RefusedRow{"resumeAgeZero", {.resumeHours = 0u}, SiteSettings::Setting::ResumeAge, "not an age"}),
    RowName());

struct StoredRow {
  const char* name;
  const char* port;
  const char* idleLimit;
  int expectedPort;
  std::optional<unsigned> expectedIdleLimit;
};

class StoredText : public ::testing::TestWithParam<StoredRow> {};

// Values written by hand (brisvane reg add) are read as the site always read them.
TEST_P(StoredText, IsReadAsTheSiteReadsIt) {
  TempRoot root;
  storeRaw(brisvane::kPortValue, GetParam().port);
  storeRaw(brisvane::kIdleLimitValue, GetParam().idleLimit);
  const auto settings = SiteSettings::load();
  EXPECT_EQ(settings.port(), GetParam().expectedPort);
  EXPECT_EQ(settings.idleLimitSeconds(), GetParam().expectedIdleLimit);
}

INSTANTIATE_TEST_SUITE_P(Values, StoredText,
                         ::testing::Values(StoredRow{"plain", "23457", "30", 23457, 30u},
                                           StoredRow{"leadingNumber", "8090x", "30s", 8090, std::nullopt},
                                           StoredRow{"notANumber", "port", "", brisvane::kDefaultPort, std::nullopt},
                                           StoredRow{"negative", "-5", "-5", brisvane::kDefaultPort, std::nullopt},
                                           StoredRow{"largestLimit", "1", "4294966", 1, 4294966u},
                                           StoredRow{"limitTooLarge", "1", "4294967", 1, std::nullopt}),
                         RowName());

}  // namespace
}  // namespace testsupport
