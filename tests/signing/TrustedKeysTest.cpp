// The keys a site trusts, as the registry holds them.

#include <gtest/gtest.h>

#include "common/Configuration.h"
#include "platform/registry/RegistryText.h"
#include "signing/TrustedKeys.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using brisvane::TrustedKeys;
using testsupport::PrintTo;

std::string keyText(char digit) { return "ed25519:" + std::string(64, digit); }

struct ListCase {
  const char* name;
  std::string text;
  std::size_t keys;
  std::size_t unreadable;
  bool required;
};

class TrustedKeyList : public ::testing::TestWithParam<ListCase> {};

TEST_P(TrustedKeyList, ReadsKeysAndRequiresSignaturesOnceAnyEntryIsThere) {
  const auto trusted = TrustedKeys::parse(GetParam().text);
  EXPECT_EQ(trusted.keys().size(), GetParam().keys);
  EXPECT_EQ(trusted.unreadable().size(), GetParam().unreadable);
  EXPECT_EQ(trusted.required(), GetParam().required);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TrustedKeyList,
    ::testing::Values(ListCase{"empty", "", 0, 0, false}, ListCase{"separators_only", " ,; \r\n", 0, 0, false},
                      ListCase{"one", keyText('1'), 1, 0, true},
                      ListCase{"several", keyText('1') + " " + keyText('2') + ";" + keyText('3') + ",\n", 3, 0, true},
                      // A mistyped key must not turn the check off.
                      ListCase{"only_a_typo", "ed25519:123", 0, 1, true},
                      ListCase{"key_and_typo", keyText('1') + " nonsense", 1, 1, true}),
    RowName());

TEST(TrustedKeyRegistry, AddStoresEachKeyOnce) {
  TempRoot root;
  EXPECT_FALSE(TrustedKeys::fromRegistry().required());
  const auto first = *brisvane::PackagePublicKey::fromText(keyText('a'));
  const auto second = *brisvane::PackagePublicKey::fromText(keyText('b'));
  EXPECT_EQ(TrustedKeys::add(first), 0);
  EXPECT_EQ(TrustedKeys::add(second), 0);
  EXPECT_EQ(TrustedKeys::add(first), 0);
  const auto trusted = TrustedKeys::fromRegistry();
  EXPECT_EQ(trusted.keys().size(), 2u);
  EXPECT_TRUE(trusted.trusts(first));
  EXPECT_TRUE(trusted.trusts(second));
  EXPECT_FALSE(trusted.trusts(*brisvane::PackagePublicKey::fromText(keyText('c'))));
  const auto stored = platform::readRegistryText(HKEY_LOCAL_MACHINE, brisvane::kSiteSettingsKey,
                                                 brisvane::kTrustedPackageKeysValue, {.maxBytes = 4095});
  EXPECT_EQ(stored.text, keyText('a') + " " + keyText('b'));
}

}  // namespace
}  // namespace testsupport
