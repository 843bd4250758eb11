#include "package/PackageProfile.h"

#include <gtest/gtest.h>

#include "package/PackageManager.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::PrintTo;

struct ParseRow {
  const char* name;
  const char* text;
  const char* version;
  // Read from the first four characters once the dots are gone: "3.1.0.0012" becomes "3100012" and
  // gives 3100. A letter at the start gives 0.
  LONG mainNumber;
  LONG lastDigit;
  BOOL isLongForm;
  BOOL isShortForm;
};

class ParseVersionTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseVersionTest, FillsTheProfile) {
  const ParseRow& row = GetParam();
  CPackageProfile profile;
  profile.lastDigit = 99;  // every field is written, whatever it held
  EXPECT_EQ(CPackageManager::ParseVersion(&profile, row.text), 0);
  EXPECT_EQ(profile.version, row.version);
  EXPECT_EQ(profile.mainNumber, row.mainNumber);
  EXPECT_EQ(profile.lastDigit, row.lastDigit);
  EXPECT_EQ(profile.isLongForm, row.isLongForm);
  EXPECT_EQ(profile.isShortForm, row.isShortForm);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ParseVersionTest,
    ::testing::Values(ParseRow{"ShortForm", "3.1.0.0012", "3100012", 3100, 2, 0, 1},
                      ParseRow{"LongFormEndingInALetter", "2004.05.20B", "20040520B", 2004, 0, 1, 0},
                      ParseRow{"NeitherForm", "1.2.3.4", "1234", 1234, 0, 0, 0},
                      // Spaces go before the length is taken; dots only after.
                      ParseRow{"SpacesDoNotCount", " 3.1.0 .0012 ", "3100012", 3100, 2, 0, 1},
                      ParseRow{"LowerCaseIsRaised", "2004.05.20b", "20040520B", 2004, 0, 1, 0},
                      ParseRow{"TwelveCharacters", "123456789012", "123456789012", 1234, 0, 0, 0},
                      ParseRow{"NoDigitsAtTheStart", "v1.0.0.0009", "V1000009", 0, 9, 1, 0},
                      ParseRow{"CarriageReturnAndLineFeedCount", "1.2.3.456\r\n", "123456\r\n", 1234, 0, 1, 0},
                      ParseRow{"Empty", "", "", 0, 0, 0, 0}),
    testsupport::RowName{});

TEST(ParseVersion, NullProfileIsLeftAlone) { EXPECT_EQ(CPackageManager::ParseVersion(nullptr, "3.1.0.0012"), 0); }

CPackageProfile parsed(const char* text) {
  CPackageProfile profile;
  CPackageManager::ParseVersion(&profile, text);
  return profile;
}

void expectSame(const st_PackageProfile& actual, const st_PackageProfile& expected) {
  EXPECT_EQ(actual.version, expected.version);
  EXPECT_EQ(actual.mainNumber, expected.mainNumber);
  EXPECT_EQ(actual.lastDigit, expected.lastDigit);
  EXPECT_EQ(actual.isLongForm, expected.isLongForm);
  EXPECT_EQ(actual.isShortForm, expected.isShortForm);
}

TEST(PackageProfile, StartsEmpty) {
  const CPackageProfile profile;
  expectSame(profile, st_PackageProfile{});
  EXPECT_EQ(profile.IsFileValid(), 0);
}

TEST(PackageProfile, CopiesAreIndependent) {
  CPackageProfile original = parsed("3.1.0.0012");
  st_PackageProfile record = original;
  const CPackageProfile fromRecord(&record);
  expectSame(fromRecord, original);

  const CPackageProfile copy(original);
  CPackageProfile assigned;
  assigned = original;
  // Changed only after both copies are taken, so shared state would show in them.
  original.version = "CHANGED";
  original.mainNumber = 1;
  EXPECT_EQ(copy.version, "3100012");
  EXPECT_EQ(assigned.version, "3100012");
  EXPECT_EQ(assigned.mainNumber, 3100);
  // A null record pointer is accepted and gives an empty profile.
  expectSame(CPackageProfile(static_cast<st_PackageProfile*>(nullptr)), st_PackageProfile{});
}

TEST(PackageProfile, UnLoadEmptiesEverything) {
  CPackageProfile profile = parsed("2004.05.20B");
  EXPECT_EQ(profile.UnLoadProfile(), 0);
  expectSame(profile, st_PackageProfile{});
}

}  // namespace
