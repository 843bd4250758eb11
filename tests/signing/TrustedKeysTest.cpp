// The keys a site trusts, as its setting holds them.

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "signing/SigningSequences.h"
#include "signing/TrustedKeys.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using brisvane::TrustedKeys;
using testsupport::PrintTo;

// Checks how the text of a setting becomes trusted keys, and how the highest signing sequence of a
// key is kept in the registry. The list cases share one parameterized test that compares the keys
// read, the entries that could not be read and whether signatures are required. The registry tests
// make a TempRoot first, then let highest read back what accept or a raw registry write left. Keys
// come from keyText, which repeats one digit 64 times, so two keys differ by a single argument.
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

// Spaces, commas, semicolons and line ends all part entries, and a run of them adds no empty
// entry: "several" ends in ",\n" and still counts 3 keys and 0 unreadable.
INSTANTIATE_TEST_SUITE_P(
    Lists, TrustedKeyList,
    ::testing::Values(ListCase{"empty", "", 0, 0, false}, ListCase{"separators_only", " ,; \r\n", 0, 0, false},
                      ListCase{"one", keyText('1'), 1, 0, true},
                      ListCase{"several", keyText('1') + " " + keyText('2') + ";" + keyText('3') + ",\n", 3, 0, true},
                      // A mistyped key must not turn the check off.
                      ListCase{"only_a_typo", "ed25519:123", 0, 1, true},
                      ListCase{"key_and_typo", keyText('1') + " nonsense", 1, 1, true}),
    RowName());

TEST(SigningSequenceRegistry, OnlyEverRises) {
  TempRoot root;
  const auto key = *brisvane::PackagePublicKey::fromText(keyText('a'));
  const auto other = *brisvane::PackagePublicKey::fromText(keyText('b'));
  EXPECT_EQ(brisvane::SigningSequences::highest(key), std::nullopt);
  EXPECT_EQ(brisvane::SigningSequences::accept(key, 100), 0);
  // A lower sequence is no error: accept returns 0 again, but the stored 100 stays.
  EXPECT_EQ(brisvane::SigningSequences::accept(key, 50), 0);
  EXPECT_EQ(brisvane::SigningSequences::highest(key), 100u);
  // The largest 64-bit value must come back whole, neither cut short nor read as negative.
  EXPECT_EQ(brisvane::SigningSequences::accept(key, 18446744073709551615ull), 0);
  EXPECT_EQ(brisvane::SigningSequences::highest(key), 18446744073709551615ull);
  EXPECT_EQ(brisvane::SigningSequences::highest(other), std::nullopt);
}

TEST(SigningSequenceRegistry, AValueThatIsNoNumberLetsNothingLower) {
  TempRoot root;
  const auto key = *brisvane::PackagePublicKey::fromText(keyText('a'));
  HKEY sequences = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VRENKO\\PORT\\PackageSequences", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &sequences, nullptr),
            ERROR_SUCCESS);
  // The size passed below is sizeof, so the ending null is stored too, as REG_SZ expects.
  const char junk[] = "twelve";
  ASSERT_EQ(RegSetValueExA(sequences, key.text().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(junk), sizeof junk),
            ERROR_SUCCESS);
  RegCloseKey(sequences);
  // An unreadable value counts as the highest number, so no sequence can be above it. Answering
  // nullopt would make the key look as if it had never been used.
  EXPECT_EQ(brisvane::SigningSequences::highest(key), 18446744073709551615ull);
}

}  // namespace
}  // namespace testsupport
