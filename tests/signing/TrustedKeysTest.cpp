// The keys a site trusts, as its setting holds them.

#include <gtest/gtest.h>

#include "signing/TrustedKeys.h"
#include "tests/support/RowName.h"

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

}  // namespace
}  // namespace testsupport
