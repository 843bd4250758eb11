#include "parse/Parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CodePageScope.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::CodePageScope;
using Entries = std::vector<std::pair<std::string, std::string>>;
using testsupport::PrintTo;

CString cs(const std::string& s) { return CString(std::string_view(s)); }
std::string str(const CString& s) { return std::string(s.View()); }

CParse listOf(const Entries& entries) {
  CParse list;
  // SetProperty overwrites a key that is already there, so entries with a repeated key would give
  // a shorter list than the one passed in.
  for (const auto& [key, value] : entries) list.SetProperty(cs(key), cs(value));
  return list;
}

Entries entriesOf(const CParse& list) {
  Entries entries;
  for (const st_PropertyNode& node : list) entries.emplace_back(str(node.key), str(node.value));
  return entries;
}

std::string encoded(const CParse& list) {
  // Starting with old content shows that Encode replaces the text instead of appending to it.
  CString text("left over");
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a string.
  EXPECT_EQ(list.Encode(text), 1);
  return str(text);
}

// Opens the protected tokenizer helpers to the tests.
class ParseProbe : public CParse {
 public:
  using CParse::GetToken;
  using CParse::TrimSpace;
};

// --- Encoding --------------------------------------------------------------------

struct EncodeRow {
  const char* name;
  Entries entries;
  std::string text;
  bool roundTrips;  // an empty list or an empty key cannot be read back
};

class Encode : public ::testing::TestWithParam<EncodeRow> {};

TEST_P(Encode, WritesTheTextForm) {
  EXPECT_EQ(encoded(listOf(GetParam().entries)), GetParam().text);
}

TEST_P(Encode, DecodingGivesTheEntriesBack) {
  CParse decoded;
  const int result = decoded.Decode(cs(GetParam().text));
  if (GetParam().roundTrips) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entriesOf(decoded), GetParam().entries);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(decoded.GetPropertyCnt(), 0);
  }
}

// A backtick becomes `t, a space `s, a quote `q and a newline `n; tabs and carriage returns stay
// raw. Escaping the backtick itself keeps the text unambiguous: the value `q is written `tq, since
// a bare `q would read back as a quote. An empty key still gets the space that follows a key, so
// as second entry it leaves two spaces in a row.
INSTANTIATE_TEST_SUITE_P(
    Table, Encode,
    ::testing::Values(
        EncodeRow{"worked_example", {{"FILE", "setup 1.exe"}, {"SIZE", "1200"}}, "FILE \"setup`s1.exe\" SIZE \"1200\"",
                  true},
        EncodeRow{"empty_list", {}, "", false}, EncodeRow{"empty_value", {{"K", ""}}, "K \"\"", true},
        EncodeRow{"backtick_then_q", {{"K", "`q"}}, "K \"`tq\"", true},
        EncodeRow{"every_escape", {{"K", "` \"\n"}}, "K \"`t`s`q`n\"", true},
        EncodeRow{"newline_and_carriage_return", {{"K", "a\r\nb"}}, "K \"a\r`nb\"", true},
        EncodeRow{"tab_is_raw", {{"K", "a\tb"}}, "K \"a\tb\"", true},
        EncodeRow{"quotes_in_value", {{"K", "say \"hi\""}}, "K \"say`s`qhi`q\"", true},
        EncodeRow{"escaped_key", {{"my key`", "v"}}, "my`skey`t \"v\"", true},
        EncodeRow{"only_escapes_as_value", {{"K", "\"\""}}, "K \"`q`q\"", true},
        EncodeRow{"case_distinct_keys", {{"Version", "1"}, {"VERSION", "2"}}, "Version \"1\" VERSION \"2\"", true},
        EncodeRow{"empty_key_leads_with_space", {{"", "v"}}, " \"v\"", false},
        EncodeRow{"empty_key_second", {{"A", "1"}, {"", "v"}}, "A \"1\"  \"v\"", false}),
    testsupport::RowName());

TEST(EncodeExample, IsThirtyOneCharacters) {
  CParse list;
  list.SetProperty("FILE", "setup 1.exe");
  list.SetProperty("SIZE", "1200");
  CString text;
  ASSERT_EQ(list.Encode(text), 1);
  // FILE, a space and the quoted setup`s1.exe take 4 + 1 + 14 = 19 characters, the separating
  // space makes 20, and SIZE "1200" adds 4 + 1 + 6 = 11.
  EXPECT_EQ(text.GetLength(), 31);
  EXPECT_EQ(list.GetPropertyCnt(), 2);  // Encoding leaves the list as it was.
}

// --- Decoding --------------------------------------------------------------------

struct DecodeRow {
  const char* name;
  std::string text;
  std::optional<Entries> entries;  // nullopt: Decode fails
};

class Decode : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(Decode, ReadsTheEntriesOrFailsEmpty) {
  // The list starts full, so a failure has something to throw away.
  CParse list = listOf({{"OLD", "entry"}});
  const int result = list.Decode(cs(GetParam().text));
  if (GetParam().entries) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entriesOf(list), *GetParam().entries);
    EXPECT_EQ(list.GetPropertyCnt(), static_cast<long>(GetParam().entries->size()));
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(list.GetPropertyCnt(), 0);
    EXPECT_TRUE(list.begin() == list.end());
  }
}

// Only spaces separate tokens, and runs of them count as one; a tab stays part of the key, which
// leaves A without a value. One bad entry fails the whole text, even after good ones. Unescaping
// is a single pass: `tq gives a backtick and a plain q, not a quote. Unknown escapes such as `x
// are kept as written. A repeated key updates its first entry, so A 1, B 2, A 3 ends as A 3, B 2.
INSTANTIATE_TEST_SUITE_P(
    Table, Decode,
    ::testing::Values(
        DecodeRow{"empty_text", "", std::nullopt}, DecodeRow{"only_spaces", "     ", std::nullopt},
        DecodeRow{"extra_spaces", "   FILE    \"a`sb\"   SIZE  \"1\"   ", Entries{{"FILE", "a b"}, {"SIZE", "1"}}},
        DecodeRow{"key_without_value", "A \"1\" B", std::nullopt},
        DecodeRow{"lone_key", "A", std::nullopt},
        DecodeRow{"value_without_closing_quote", "A \"1\" B \"2", std::nullopt},
        DecodeRow{"value_without_opening_quote", "A 1\"", std::nullopt},
        DecodeRow{"value_without_quotes", "A 1", std::nullopt},
        DecodeRow{"lone_quote_is_empty_value", "A \"", Entries{{"A", ""}}},
        DecodeRow{"empty_value", "A \"\"", Entries{{"A", ""}}},
        DecodeRow{"extra_quotes_removed", "A \"\"x\"\"", Entries{{"A", "x"}}},
        DecodeRow{"repeated_key_keeps_first_place", "A \"1\" B \"2\" A \"3\"", Entries{{"A", "3"}, {"B", "2"}}},
        DecodeRow{"backtick_t_then_q", "K \"`tq\"", Entries{{"K", "`q"}}},
        DecodeRow{"quote_escape", "K \"`q\"", Entries{{"K", "\""}}},
        DecodeRow{"unknown_escape_kept", "K \"`x`\"", Entries{{"K", "`x`"}}},
        DecodeRow{"escaped_backtick_before_s", "K \"`ts\"", Entries{{"K", "`s"}}},
        DecodeRow{"newline_and_carriage_return", "K \"a`n\rb\"", Entries{{"K", "a\n\rb"}}},
        DecodeRow{"escaped_key", "my`skey \"v\"", Entries{{"my key", "v"}}},
        DecodeRow{"empty_key_text", " \"v\"", std::nullopt},
        DecodeRow{"tab_is_no_separator", "A\t\"1\"", std::nullopt}),
    testsupport::RowName());

// --- Properties ----------------------------------------------------------------------

TEST(Properties, OverwriteKeepsThePlaceDeleteAndSetMovesToTheEnd) {
  CParse list = listOf({{"A", "1"}, {"B", "2"}, {"C", "3"}});
  EXPECT_EQ(list.SetProperty("A", "new"), 1);
  EXPECT_EQ(encoded(list), "A \"new\" B \"2\" C \"3\"");
  EXPECT_EQ(list.GetPropertyCnt(), 3);

  list.DeleteProperty("A");
  EXPECT_EQ(list.GetPropertyCnt(), 2);
  // The deleted key has lost its place, so setting it again appends it after C, unlike the
  // overwrite above.
  list.SetProperty("A", "again");
  EXPECT_EQ(encoded(list), "B \"2\" C \"3\" A \"again\"");

  list.DeleteProperty("missing");
  EXPECT_EQ(list.GetPropertyCnt(), 3);
  list.SetEmpty();
  EXPECT_EQ(list.GetPropertyCnt(), 0);
  EXPECT_EQ(encoded(list), "");
}

TEST(Properties, LookupCopiesOutAndLeavesMissesUntouched) {
  CParse list = listOf({{"KEY", "value"}});
  CString value("untouched");
  EXPECT_EQ(list.GetProperty("key", value), 0);
  EXPECT_EQ(str(value), "untouched");
  EXPECT_EQ(list.GetProperty("KEY", value), 1);
  EXPECT_EQ(str(value), "value");
  value.SetAt(0, 'V');  // The caller's copy is its own.
  CString again;
  list.GetProperty("KEY", again);
  EXPECT_EQ(str(again), "value");

  // A non-zero start value reveals a miss that writes 0 to the caller's variable.
  unsigned long number = 77;
  EXPECT_EQ(list.GetProperty("missing", number), 0);
  EXPECT_EQ(number, 77u);
}

TEST(Properties, KeysCompareWithCase) {
  CParse list;
  list.SetProperty("Version", "1.0");
  list.SetProperty("VERSION", "2.0");
  EXPECT_EQ(list.GetPropertyCnt(), 2);
  CString value;
  ASSERT_EQ(list.GetProperty("Version", value), 1);
  EXPECT_EQ(str(value), "1.0");
  ASSERT_EQ(list.GetProperty("VERSION", value), 1);
  EXPECT_EQ(str(value), "2.0");
  EXPECT_EQ(list.GetProperty("version", value), 0);
  list.DeleteProperty("VERSION");
  EXPECT_EQ(list.GetProperty("Version", value), 1);
}

TEST(Properties, EmptyKeyLivesInMemoryOnly) {
  CParse list;
  list.SetProperty("", "v");
  CString value;
  EXPECT_EQ(list.GetProperty("", value), 1);
  EXPECT_EQ(str(value), "v");
  const std::string text = encoded(list);
  EXPECT_EQ(text, " \"v\"");
  CParse decoded;
  EXPECT_EQ(decoded.Decode(cs(text)), 0);
}

TEST(Properties, NumbersAreUnsignedDecimalText) {
  CParse list;
  // The number overload returns 0 here although the value is stored, as the lookup below proves,
  // so its result must not be read like the 1 of the text overload.
  EXPECT_EQ(list.SetProperty("SIZE", 4294967295ul), 0);
  EXPECT_EQ(list.SetProperty("TEXT", "x"), 1);
  CString text;
  ASSERT_EQ(list.GetProperty("SIZE", text), 1);
  EXPECT_EQ(str(text), "4294967295");
  unsigned long number = 0;
  ASSERT_EQ(list.GetProperty("SIZE", number), 1);
  EXPECT_EQ(number, 4294967295ul);

  list.SetProperty("SIZE", 0ul);
  list.GetProperty("SIZE", text);
  EXPECT_EQ(str(text), "0");
}

TEST(Properties, NumbersReadAsAtoiModulo32Bits) {
  struct Row {
    const char* text;
    unsigned long value;
  };
  // The parsed value is reduced modulo 2^32: -1 becomes 4294967295, 4294967296 becomes 0 and
  // -2147483648 becomes 4294967296 - 2147483648 = 2147483648. Leading white space is skipped and
  // reading stops at the first non-digit, so " 42abc" gives 42, while "- 5" has no digit right
  // after its sign and gives 0.
  const Row rows[] = {{"-1", 4294967295ul}, {"4294967295", 4294967295ul}, {"4294967296", 0},
                      {" \t\n 42abc", 42},  {"+7", 7},                    {"-0", 0},
                      {"abc", 0},           {"", 0},                      {"- 5", 0},
                      {"1200", 1200},       {"-2147483648", 2147483648ul}};
  for (const Row& row : rows) {
    CParse list;
    list.SetProperty("N", row.text);
    // No row expects 99, so the rows that expect 0 also prove that the number was written. The
    // result 1 means that the key was found, not that its text was numeric.
    unsigned long number = 99;
    EXPECT_EQ(list.GetProperty("N", number), 1) << row.text;
    EXPECT_EQ(number, row.value) << '"' << row.text << '"';
  }
}

TEST(Properties, AKeyIsComparedUpToItsFirstNul) {
  CParse list;
  list.SetProperty(CString("KEY\0one", 7), "1");
  list.SetProperty(CString("KEY\0two", 7), "2");
  EXPECT_EQ(list.GetPropertyCnt(), 1);
  CString value;
  ASSERT_EQ(list.GetProperty("KEY", value), 1);
  EXPECT_EQ(str(value), "2");
  list.DeleteProperty("KEY");
  EXPECT_EQ(list.GetPropertyCnt(), 0);
}

// A package's file list: thousands of keys set, overwritten, deleted and set again,
// checked against a plain model of the rules (first position kept, a deleted key
// moves to the end when set again).
TEST(Properties, ManyKeysFollowTheRulesOfAFewKeys) {
  constexpr int kKeys = 5000;
  CParse list;
  Entries model;
  auto set = [&](const std::string& key, const std::string& value) {
    list.SetProperty(cs(key), cs(value));
    const auto found = std::find_if(model.begin(), model.end(), [&](const auto& entry) { return entry.first == key; });
    if (found != model.end()) {
      found->second = value;
    } else {
      model.emplace_back(key, value);
    }
  };
  auto remove = [&](const std::string& key) {
    list.DeleteProperty(cs(key));
    std::erase_if(model, [&](const auto& entry) { return entry.first == key; });
  };
  for (int i = 0; i < kKeys; ++i) set(std::to_string(i), "first" + std::to_string(i));
  for (int i = kKeys - 1; i >= 0; i -= 2) set(std::to_string(i), "second" + std::to_string(i));
  for (int i = 0; i < kKeys; i += 3) remove(std::to_string(i));
  for (int i = 0; i < kKeys; i += 9) set(std::to_string(i), "third" + std::to_string(i));
  EXPECT_EQ(entriesOf(list), model);
  EXPECT_EQ(list.GetPropertyCnt(), static_cast<long>(model.size()));
  CString value;
  EXPECT_EQ(list.GetProperty("3", value), 0);
  ASSERT_EQ(list.GetProperty("9", value), 1);
  EXPECT_EQ(str(value), "third9");
}

// --- Copies --------------------------------------------------------------------------

TEST(Copies, AreDeepAndKeepTheOrder) {
  const Entries entries{{"B", "2"}, {"A", "1"}, {"C", "3"}};
  CParse source = listOf(entries);

  CParse constructed(source);
  CParse assigned = listOf({{"OLD", "x"}});
  assigned = source;
  // The shared key B tells replacing from merging: a merge would keep OLD in front and B ahead of
  // A.
  CParse copied = listOf({{"OLD", "x"}, {"B", "other"}});
  copied.Copy(source);
  for (const CParse* copy : {&constructed, &assigned, &copied}) EXPECT_EQ(entriesOf(*copy), entries);

  constructed.SetProperty("B", "changed");
  CString value;
  source.GetProperty("B", value);
  EXPECT_EQ(str(value), "2");
}

TEST(Copies, OntoItselfKeepTheEntries) {
  const Entries entries{{"A", "1"}, {"B", "2"}};
  CParse list = listOf(entries);
  // A copy that emptied its target before reading the source would lose both entries here; the
  // assignment through the alias below runs the same risk.
  list.Copy(list);
  EXPECT_EQ(entriesOf(list), entries);
  CParse& alias = list;
  list = alias;
  EXPECT_EQ(entriesOf(list), entries);
}

TEST(Copies, MoveTakesTheEntries) {
  const Entries entries{{"A", "1"}, {"B", "2"}};
  CParse source = listOf(entries);
  CParse moved(std::move(source));
  EXPECT_EQ(entriesOf(moved), entries);
  CParse target;
  target = std::move(moved);
  EXPECT_EQ(entriesOf(target), entries);
}

TEST(Copies, FindTheirOwnEntries) {
  CParse source = listOf({{"A", "1"}, {"B", "2"}});
  CParse constructed(source);
  CParse assigned;
  assigned = source;
  CParse moved(CParse(listOf({{"A", "1"}, {"B", "2"}})));
  CParse moveAssigned;
  moveAssigned = listOf({{"A", "1"}, {"B", "2"}});
  for (CParse* copy : {&constructed, &assigned, &moved, &moveAssigned}) {
    copy->SetProperty("A", "changed");
    copy->DeleteProperty("B");
    EXPECT_EQ(entriesOf(*copy), (Entries{{"A", "changed"}}));
  }
  EXPECT_EQ(entriesOf(source), (Entries{{"A", "1"}, {"B", "2"}}));
}

// --- Tokenizer ------------------------------------------------------------------------

TEST(Tokenizer, GetTokenWalksToTheEnd) {
  const CString text("ab cd");
  int pos = 0;
  CString token;
  // The position moves past the delimiter, from 0 to 3, and becomes -1 once the last token is
  // taken. The result is 1 even for positions outside the text, so a loop has to stop on -1, not
  // on the result.
  EXPECT_EQ(ParseProbe::GetToken(text, " ", pos, token), 1);
  EXPECT_EQ(str(token), "ab");
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(ParseProbe::GetToken(text, " ", pos, token), 1);
  EXPECT_EQ(str(token), "cd");
  EXPECT_EQ(pos, -1);

  // Position 5 equals the length and yields an empty token, as after a trailing delimiter.
  pos = 5;
  EXPECT_EQ(ParseProbe::GetToken(text, " ", pos, token), 1);
  EXPECT_EQ(str(token), "");
  EXPECT_EQ(pos, -1);

  for (const int outside : {-1, 6, 1000}) {
    pos = outside;
    token = "stale";
    EXPECT_EQ(ParseProbe::GetToken(text, " ", pos, token), 1);
    EXPECT_EQ(str(token), "") << outside;
    EXPECT_EQ(pos, -1) << outside;
  }
}

TEST(Tokenizer, TrimSpaceCollapsesSpacesOnly) {
  CString text("  a    b\t\t c  ");
  // Leading and trailing runs shrink to one space instead of vanishing, and tabs are left alone.
  ParseProbe::TrimSpace(text);
  EXPECT_EQ(str(text), " a b\t\t c ");
}

// --- Double-byte code pages --------------------------------------------------------------

struct CodePageRow {
  const char* name;
  UINT codePage;
  std::string trail60;  // a double-byte character whose trail byte is '`'
  std::string trail5C;  // ... whose trail byte is '\'
};

class DoubleByte : public ::testing::TestWithParam<CodePageRow> {
 protected:
  // The scope lives until TearDown, so encoding and decoding both run under the row's code page;
  // the same bytes can split into characters differently under another one.
  void SetUp() override { m_scope.emplace(GetParam().codePage); }
  void TearDown() override { m_scope.reset(); }

 private:
  std::optional<CodePageScope> m_scope;
};

TEST_P(DoubleByte, TrailBacktickIsNotEscaped) {
  const std::string& g = GetParam().trail60;
  // The bytes of g followed by q or s look like the escapes `q and `s, but their backtick is the
  // second half of a character and must pass through unchanged. Only the lone backtick near the
  // end of PATH is escaped, so the space and `q there become `s`tq.
  const Entries entries{{"NAME" + g, g + "q" + g + "s"}, {"PATH", "C:\\" + GetParam().trail5C + "\\ `q"}};
  const std::string text = encoded(listOf(entries));
  EXPECT_EQ(text, "NAME" + g + " \"" + g + "q" + g + "s\" PATH \"C:\\" + GetParam().trail5C + "\\`s`tq\"");
  CParse decoded;
  ASSERT_EQ(decoded.Decode(cs(text)), 1);
  EXPECT_EQ(entriesOf(decoded), entries);
}

INSTANTIATE_TEST_SUITE_P(Table, DoubleByte,
                         ::testing::Values(CodePageRow{"cp936", 936, "\x95\x60", "\x95\x5C"},
                                           CodePageRow{"cp932", 932, "\x83\x60", "\x83\x5C"}),
                         testsupport::RowName());

TEST(SingleByte, SameBytesAreEscapedWhereTheyAreNoPair) {
  // In code page 1252 0x95 is a character of its own, so the 0x60 after it is a backtick.
  const CodePageScope scope(1252);
  // The pair 0x95 0x60 is one character in the cp936 row above and stays whole there; here the
  // backtick stands alone and becomes `t.
  const std::string text = encoded(listOf({{"K", "\x95`q"}}));
  EXPECT_EQ(text, "K \"\x95`tq\"");
  CParse decoded;
  ASSERT_EQ(decoded.Decode(cs(text)), 1);
  EXPECT_EQ(entriesOf(decoded), (Entries{{"K", "\x95`q"}}));
}

}  // namespace
