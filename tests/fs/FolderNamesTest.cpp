/*
 * Checks the set of names held for one folder, which finds an entry without regard to case under a
 * given code page. The table adds names, removes some, and compares the spelling found and the
 * number held: an exact spelling wins, otherwise the first in byte order. A further test holds the
 * folding against _mbsicmp, so that both agree on which names are equal. The last one follows the
 * kind stored with each spelling.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/FolderNames.h"
#include "platform/text/CodePage.h"
#include "tests/support/RowName.h"

namespace {

using platform::FolderNames;
using Kind = FolderNames::Kind;
using testsupport::PrintTo;

// The spelling a lookup finds, or "" for none.
std::string found(const FolderNames& names, const std::string& name) {
  const FolderNames::Entry* entry = names.match(name);
  return entry != nullptr ? entry->name : std::string();
}

struct LookupCase {
  const char* name;
  UINT codePage;
  std::vector<std::string> present;
  std::vector<std::string> removed;  // taken out again after all were added
  std::string wanted;
  std::string expected;
  std::size_t size;  // names held at the end
};

class FolderNamesLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FolderNamesLookup, FindsTheSpellingThePlatformWould) {
  FolderNames names(GetParam().codePage);
  for (const std::string& name : GetParam().present) names.add(name, Kind::Other);
  // Removal goes by the exact spelling: with only x held, removing X changes nothing, although a
  // lookup of X finds x.
  for (const std::string& name : GetParam().removed) names.remove(name);
  EXPECT_EQ(found(names, GetParam().wanted), GetParam().expected);
  // Spellings are counted one by one, so abc, ABC and Abc make 3 even though they match each
  // other.
  EXPECT_EQ(names.size(), GetParam().size);
}

// In byte order capitals come before small letters (A is 0x41, a is 0x61). Asked for ABC among
// abc, aBc and Abc there is no exact match, so Abc is found, whatever the order of adding.
INSTANTIATE_TEST_SUITE_P(
    Names, FolderNamesLookup,
    ::testing::Values(LookupCase{"Exact", CP_UTF8, {"Setup.exe"}, {}, "Setup.exe", "Setup.exe", 1},
                      LookupCase{"OtherCase", CP_UTF8, {"Setup.exe"}, {}, "SETUP.EXE", "Setup.exe", 1},
                      LookupCase{"Missing", CP_UTF8, {"Setup.exe"}, {}, "Setup.ex", "", 1},
                      LookupCase{"ExactBeatsEarlierSpelling", CP_UTF8, {"abc", "ABC", "Abc"}, {}, "abc", "abc", 3},
                      LookupCase{"FirstInByteOrderOtherwise", CP_UTF8, {"abc", "aBc", "Abc"}, {}, "ABC", "Abc", 3},
                      LookupCase{"AddedInAnyOrder", CP_UTF8, {"b", "B"}, {}, "b", "b", 2},
                      LookupCase{
                          "RemovingTheFirstShowsTheNext", CP_UTF8, {"aBc", "ABC", "Abc"}, {"ABC"}, "abc", "Abc", 2},
                      LookupCase{"RemovingALaterOneKeepsTheFirst", CP_UTF8, {"aBc", "ABC"}, {"aBc"}, "abc", "ABC", 1},
                      LookupCase{"RemovingTheLastLeavesNothing", CP_UTF8, {"x"}, {"x"}, "X", "", 0},
                      LookupCase{"RemovingAnAbsentNameChangesNothing", CP_UTF8, {"x"}, {"X", "y"}, "X", "x", 1},
                      // Letters beyond ASCII keep their case, as _mbsicmp keeps them.
                      LookupCase{"Utf8LettersAreNotFolded", CP_UTF8, {"\xC3\x84rger"}, {}, "\xC3\xA4rger", "", 1},
                      // In 932 "\x82\x41" is one character whose trail byte is an "A".
                      LookupCase{"TrailBytesAreNotFolded", 932, {"\x82\x41"}, {}, "\x82\x61", "", 1},
                      LookupCase{"SingleBytesAreFoldedIn1252", 1252, {"\x82\x41"}, {}, "\x82\x61", "\x82\x41", 1}),
    testsupport::RowName{});

TEST(FolderNames, FoldingAgreesWithMbsicmp) {
  // The bytes 5C and 7C differ by 0x20, just as A and a do, so folding that only flips that bit
  // without asking for a letter would show up here.
  const std::vector<std::string> samples{"ABC",      "abc",      "a\x82\x41z", "a\x82\x61Z",
                                         "\x95\x5C", "\x95\x7C", "Ab\xC3\x84"};
  for (const UINT codePage : {CP_UTF8, 1252u, 932u, 936u}) {
    const UINT previous = GetACP();
    // _mbsicmp is given no code page, while foldedName takes one as an argument. Both must work
    // with the same page, and the previous one is put back for the tests that follow.
    platform::setActiveCodePage(codePage);
    for (const std::string& a : samples) {
      for (const std::string& b : samples) {
        const bool equal = _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                                    reinterpret_cast<const unsigned char*>(b.c_str())) == 0;
        EXPECT_EQ(platform::foldedName(a, codePage) == platform::foldedName(b, codePage), equal)
            << codePage << ": " << a << " / " << b;
      }
    }
    platform::setActiveCodePage(previous);
  }
}

TEST(FolderNames, AddingAgainUpdatesTheKind) {
  FolderNames names(CP_UTF8);
  names.add("Data", Kind::Other);
  names.add("Data", Kind::Folder);
  ASSERT_NE(names.match("data"), nullptr);
  EXPECT_EQ(names.match("data")->kind, Kind::Folder);
  // This adds a second entry beside Data, with its own kind. It does not update Data, whose
  // spelling differs.
  names.add("DATA", Kind::Other);
  EXPECT_EQ(names.match("DATA")->kind, Kind::Other);
  EXPECT_EQ(names.match("data")->kind, Kind::Other);  // "DATA" comes first in byte order
  // The exact spelling is found before the first in byte order, so Data still shows the kind it
  // was given.
  EXPECT_EQ(names.match("Data")->kind, Kind::Folder);
  EXPECT_EQ(names.size(), 2u);
}

}  // namespace
