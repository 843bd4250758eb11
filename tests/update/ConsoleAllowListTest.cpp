#include <gtest/gtest.h>

#include "protocol/FileName.h"
#include "update/ConsoleAllowList.h"

#include "tests/support/RowName.h"

namespace {

using brisvane::ConsoleAllowList;
using testsupport::PrintTo;

struct AllowRow {
  const char* name;
  const char* list;
  const char* address;
  bool allowed;
};

class AllowListCases : public ::testing::TestWithParam<AllowRow> {};

TEST_P(AllowListCases, DecidesByAddressAndRange) {
  const auto& row = GetParam();
  EXPECT_EQ(ConsoleAllowList::parse(row.list).allows(row.address), row.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AllowListCases,
    ::testing::Values(AllowRow{"exact", "192.168.1.20", "192.168.1.20", true},
                      AllowRow{"otherHost", "192.168.1.20", "192.168.1.21", false},
                      AllowRow{"range", "10.1.0.0/16", "10.1.200.3", true},
                      AllowRow{"outsideRange", "10.1.0.0/16", "10.2.0.1", false},
                      AllowRow{"severalSeparators", "1.2.3.4, 5.6.7.8;9.9.9.9", "5.6.7.8", true},
                      AllowRow{"badEntriesSkipped", "nonsense 10.0.0.0/33 7.7.7.7", "7.7.7.7", true},
                      AllowRow{"badPrefixIgnored", "10.0.0.0/33", "10.0.0.1", false},
                      AllowRow{"emptyListAllowsNobody", "", "127.0.0.1", false},
                      AllowRow{"notAnAddress", "127.0.0.1", "localhost", false},
                      AllowRow{"everything", "0.0.0.0/0", "203.0.113.9", true}),
    testsupport::RowName());

struct EntryRow {
  const char* name;
  const char* list;
  const char* bad;  // the entry refused, or null for a good list
};

class ListEntries : public ::testing::TestWithParam<EntryRow> {};

TEST_P(ListEntries, TheFirstBadEntryIsNamed) {
  const auto bad = ConsoleAllowList::firstBadEntry(GetParam().list);
  if (GetParam().bad == nullptr) {
    EXPECT_FALSE(bad) << *bad;
  } else {
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, GetParam().bad);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListEntries,
    ::testing::Values(EntryRow{"address", "192.168.1.20", nullptr}, EntryRow{"range", "10.1.0.0/16", nullptr},
                      EntryRow{"severalGood", "1.2.3.4, 5.6.7.8;0.0.0.0/0", nullptr},
                      EntryRow{"empty", "", nullptr}, EntryRow{"word", "foo", "foo"},
                      EntryRow{"octetTooLarge", "300.1.1.1", "300.1.1.1"},
                      EntryRow{"prefixWithoutAddress", "/33", "/33"},
                      EntryRow{"prefixTooLong", "10.0.0.0/33", "10.0.0.0/33"},
                      EntryRow{"prefixMissing", "10.0.0.0/", "10.0.0.0/"},
                      EntryRow{"prefixNotANumber", "10.0.0.0/8x", "10.0.0.0/8x"},
                      EntryRow{"shortAddress", "10.1", "10.1"},
                      EntryRow{"hostName", "localhost", "localhost"},
                      EntryRow{"firstOfTwoBad", "7.7.7.7 a b", "a"}),
    testsupport::RowName());

TEST(ConsoleAllowList, WithoutASettingOnlyTheLoopbackRangeIsServed) {
  const auto list = ConsoleAllowList::loopbackOnly();
  EXPECT_TRUE(list.isLoopbackOnly());
  EXPECT_TRUE(list.allows("127.0.0.1"));
  EXPECT_TRUE(list.allows("127.8.9.10"));
  EXPECT_FALSE(list.allows("192.168.0.1"));
  EXPECT_FALSE(list.allows(""));
}

struct NameRow {
  const char* label;  // names the test: the file names hold characters test names cannot
  const char* name;
  bool bare;
};

class FileNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(FileNames, OnlyBareNamesAreWritten) {
  // These cases are numbered rather than named, so a failure prints the file name itself.
  EXPECT_EQ(brisvane::isBareFileName(GetParam().name), GetParam().bare) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, FileNames,
                         ::testing::Values(NameRow{"Plain", "setup.exe", true}, NameRow{"WithASpace", "a b.txt", true},
                                           NameRow{"LeadingDots", "..x", true}, NameRow{"Empty", "", false},
                                           NameRow{"Dot", ".", false}, NameRow{"DotDot", "..", false},
                                           NameRow{"ParentThenName", "..\\x", false},
                                           NameRow{"SlashedPath", "a/b", false},
                                           NameRow{"DriveRelative", "C:x", false},
                                           NameRow{"Rooted", "\\abs", false}),
                         [](const ::testing::TestParamInfo<NameRow>& row) { return std::string(row.param.label); });

}  // namespace
