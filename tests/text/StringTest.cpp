/*
 * Checks CString through its whole range: construction, comparison, printf-style formatting,
 * slices, direct buffer access and editing. Results are mostly taken out as std::string and
 * compared byte for byte. The editing methods are tried first on ASCII and then on double-byte and
 * UTF-8 text, where positions are still counted in bytes but matches may begin only at the start
 * of a character. Those methods take no code page, so the active one, set through a CodePageScope,
 * must be in place while they run.
 */
#include "platform/text/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/CodePageScope.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::CodePageScope;
using testsupport::PrintTo;

// The result owns its bytes, so it stays valid when the argument is a temporary, as in str(a +
// "cd").
std::string str(const CString& s) { return std::string(s.View()); }
// Takes the length from the std::string, which suits the multibyte tests that join their texts
// from pieces.
CString cs(const std::string& s) { return CString(std::string_view(s)); }

// --- Construction, access and comparison ----------------------------------------

TEST(StringBasics, ConstructorsTakeTheGivenLengthAndMakeNullEmpty) {
  EXPECT_TRUE(CString().IsEmpty());
  EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
  // The null pointer wins over the length: no 5 bytes are read. A negative length in the next
  // check likewise gives an empty text.
  EXPECT_TRUE(CString(nullptr, 5).IsEmpty());
  EXPECT_TRUE(CString("abc", -1).IsEmpty());
  EXPECT_EQ(str(CString('x', 3)), "xxx");
  EXPECT_TRUE(CString('x', 0).IsEmpty());
  EXPECT_EQ(str(CString("abcdef", 3)), "abc");

  // The length must be given, as a plain C string would end at the NUL and leave only "a".
  const CString withNul("a\0b", 3);
  EXPECT_EQ(withNul.GetLength(), 3);
  EXPECT_EQ(withNul.GetAt(2), 'b');
  EXPECT_EQ(std::strlen(withNul), 1u);  // The C view stops at the NUL, as on the platform.
}

TEST(StringBasics, CopiesAreIndependentAndAssignmentReplacesTheText) {
  CString original("text");
  CString copy(original);
  // Writing to the copy must not reach the original, whether or not the two shared storage until
  // now.
  copy.SetAt(0, 'n');
  EXPECT_EQ(str(original), "text");
  EXPECT_EQ(str(copy), "next");
  CString moved(std::move(copy));
  EXPECT_EQ(str(moved), "next");
  moved = "other";
  EXPECT_EQ(str(moved), "other");
  // Assigning a null pointer empties the text, just as constructing from one does.
  moved = static_cast<const char*>(nullptr);
  EXPECT_TRUE(moved.IsEmpty());
  moved = 'z';
  EXPECT_EQ(str(moved), "z");
  moved.Empty();
  EXPECT_EQ(moved.GetLength(), 0);
  // An empty string still hands out a valid pointer to a NUL, so callers need no null check.
  EXPECT_STREQ(moved.GetString(), "");
}

TEST(StringBasics, IndexOutOfRangeIsHarmless) {
  CString s("ab");
  EXPECT_EQ(s[1], 'b');
  EXPECT_EQ(s[std::size_t{0}], 'a');
  // This is the largest std::size_t. It has to be refused as out of range and not turn into -1 and
  // read the byte before the text.
  EXPECT_EQ(s[~std::size_t{0}], '\0');
  EXPECT_EQ(s[-1L], '\0');
  EXPECT_EQ(s.GetAt(2), '\0');
  EXPECT_EQ(s.GetAt(-1), '\0');
  // Writes outside the text are dropped and do not lengthen it. Of the three calls only the one at
  // index 1 takes effect, so "ab" becomes "ac".
  s.SetAt(5, 'x');
  s.SetAt(-1, 'x');
  s.SetAt(1, 'c');
  EXPECT_EQ(str(s), "ac");
}

TEST(StringBasics, ComparisonsGoByteByByteOnUnsignedBytes) {
  const CString b("b");
  EXPECT_TRUE(b == "b");
  EXPECT_TRUE("b" == b);
  EXPECT_TRUE(b == CString("b"));
  EXPECT_TRUE(b != "B");
  EXPECT_TRUE("a" != b);
  EXPECT_TRUE(b < "c");
  EXPECT_TRUE("a" < b);
  EXPECT_TRUE(b > "a");
  EXPECT_TRUE("c" > b);
  EXPECT_TRUE(b <= "b");
  EXPECT_TRUE(b >= CString("b"));
  EXPECT_FALSE(b < CString("b"));
  // Byte-wise on unsigned bytes: a high byte sorts after every ASCII letter.
  EXPECT_TRUE(CString("\xE4") > "z");
  // The first difference is 'e' (0x65) against 'E' (0x45), which makes the mixed-case text the
  // greater one until case is ignored.
  EXPECT_GT(CString("Version").Compare("VERSION"), 0);
  EXPECT_EQ(CString("Version").CompareNoCase("VERSION"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  EXPECT_GT(CString("abd").CompareNoCase("ABC"), 0);
}

TEST(StringBasics, ConcatenationJoinsInOrderKeepingEmbeddedNuls) {
  const CString a("ab");
  EXPECT_EQ(str(a + CString("cd")), "abcd");
  EXPECT_EQ(str(a + "cd"), "abcd");
  EXPECT_EQ(str("cd" + a), "cdab");
  EXPECT_EQ(str(a + 'c'), "abc");
  EXPECT_EQ(str('c' + a), "cab");
  CString b("x");
  b += a;
  b += "y";
  b += 'z';
  // Appending a null pointer adds nothing.
  b += static_cast<const char*>(nullptr);
  EXPECT_EQ(str(b), "xabyz");
  CString withNul("a\0b", 3);
  // The source is the string's own buffer, so growing must not lose the bytes before they are
  // copied. The length 3 + 3 = 6 also shows that the bytes after the NUL are carried over.
  withNul += withNul;
  EXPECT_EQ(withNul.GetLength(), 6);
}

// --- Format -----------------------------------------------------------------------

struct FormatRow {
  const char* name;
  // Each row makes its own call, since the variable arguments of Format cannot be stored in a
  // table.
  std::function<void(CString&)> format;
  std::string expected;
};

class Format : public ::testing::TestWithParam<FormatRow> {};

TEST_P(Format, GivesPrintfText) {
  // The old text tells the two methods apart: Format must replace it, even with an empty result,
  // while AppendFormat must keep it and add to its end.
  CString s("previous");
  GetParam().format(s);
  EXPECT_EQ(str(s), GetParam().expected);
}

// In the mixed row %05.1f rounds 3.14159 to 3.1 and fills it with zeros to five places, giving
// 003.1, and %% gives one percent sign. The long row yields 5002 characters, so a small fixed
// buffer would not do. Its temporary std::string lives until the Format call has returned, which
// keeps c_str() valid.
INSTANTIATE_TEST_SUITE_P(
    Table, Format,
    ::testing::Values(FormatRow{"unsigned_max", [](CString& s) { s.Format("%u", 4294967295u); }, "4294967295"},
                      FormatRow{"minus_one", [](CString& s) { s.Format("%d", -1); }, "-1"},
                      FormatRow{"int_min", [](CString& s) { s.Format("%d", INT_MIN); }, "-2147483648"},
                      FormatRow{"mixed", [](CString& s) { s.Format("%s=%05.1f%%%c", "x", 3.14159, '!'); },
                                "x=003.1%!"},
                      FormatRow{"long_text", [](CString& s) { s.Format("<%s>", std::string(5000, 'q').c_str()); },
                                "<" + std::string(5000, 'q') + ">"},
                      FormatRow{"empty_result", [](CString& s) { s.Format("%s", ""); }, ""},
                      FormatRow{"multibyte_passes", [](CString& s) { s.Format("%s\\", "\x95\x5C"); }, "\x95\x5C\\"},
                      FormatRow{"append", [](CString& s) { s.AppendFormat(" %u/%d", 7u, -7); }, "previous 7/-7"}),
    testsupport::RowName());

// --- Left, Mid, Right ------------------------------------------------------------

struct SliceRow {
  const char* name;
  std::function<CString(const CString&)> slice;
  const char* expected;
};

class Slice : public ::testing::TestWithParam<SliceRow> {};

TEST_P(Slice, ClampsToTheText) {
  const CString s("abcdef");
  EXPECT_EQ(str(GetParam().slice(s)), GetParam().expected);
}

// A negative start is raised to 0 and the count then applies in full: Mid(-1, 2) gives "ab", not
// "a". In mid_huge, 1 + INT_MAX would overflow an int, so the count has to be held to what is
// left, 6 - 1 = 5 characters, without forming that sum.
INSTANTIATE_TEST_SUITE_P(
    Table, Slice,
    ::testing::Values(SliceRow{"left_negative", [](const CString& s) { return s.Left(-1); }, ""},
                      SliceRow{"left_zero", [](const CString& s) { return s.Left(0); }, ""},
                      SliceRow{"left_three", [](const CString& s) { return s.Left(3); }, "abc"},
                      SliceRow{"left_past_end", [](const CString& s) { return s.Left(100); }, "abcdef"},
                      SliceRow{"mid_negative", [](const CString& s) { return s.Mid(-2); }, "abcdef"},
                      SliceRow{"mid_two", [](const CString& s) { return s.Mid(2); }, "cdef"},
                      SliceRow{"mid_at_end", [](const CString& s) { return s.Mid(6); }, ""},
                      SliceRow{"mid_past_end", [](const CString& s) { return s.Mid(7); }, ""},
                      SliceRow{"mid_count", [](const CString& s) { return s.Mid(2, 2); }, "cd"},
                      SliceRow{"mid_negative_first", [](const CString& s) { return s.Mid(-1, 2); }, "ab"},
                      SliceRow{"mid_count_past_end", [](const CString& s) { return s.Mid(4, 100); }, "ef"},
                      SliceRow{"mid_negative_count", [](const CString& s) { return s.Mid(2, -1); }, ""},
                      SliceRow{"mid_first_past_end", [](const CString& s) { return s.Mid(100, 2); }, ""},
                      SliceRow{"mid_huge", [](const CString& s) { return s.Mid(1, INT_MAX); }, "bcdef"},
                      SliceRow{"mid_huge_both", [](const CString& s) { return s.Mid(INT_MAX, INT_MAX); }, ""},
                      SliceRow{"right_negative", [](const CString& s) { return s.Right(-1); }, ""},
                      SliceRow{"right_two", [](const CString& s) { return s.Right(2); }, "ef"},
                      SliceRow{"right_past_end", [](const CString& s) { return s.Right(100); }, "abcdef"}),
    testsupport::RowName());

// --- Buffers ------------------------------------------------------------------------

TEST(StringBuffer, WriteThenReleaseUpToTheNul) {
  CString s("ab");
  char* buffer = s.GetBuffer(10);
  EXPECT_EQ(std::string(buffer, 2), "ab");  // The buffer holds the current text.
  // The size 11 is ten characters and the NUL, so GetBuffer(10) has to provide one byte more than
  // it was asked for.
  std::snprintf(buffer, 11, "%s", "0123456789");
  // Without an argument the new length is found by looking for the NUL, so the text written must
  // end with one.
  s.ReleaseBuffer();
  EXPECT_EQ(str(s), "0123456789");

  // The pointer is fetched again after the release and not reused, since a larger request may move
  // the text.
  buffer = s.GetBuffer(20);
  std::snprintf(buffer, 21, "%s", "short");
  s.ReleaseBuffer();
  EXPECT_EQ(str(s), "short");
}

TEST(StringBuffer, ReleaseWithALengthKeepsThatMuchHeldToTheBuffer) {
  CString s;
  char* buffer = s.GetBuffer(8);
  // All eight bytes are filled and no NUL is written, so the length has to be passed to
  // ReleaseBuffer.
  std::memcpy(buffer, "abcdefgh", 8);
  s.ReleaseBuffer(3);
  EXPECT_EQ(str(s), "abc");

  buffer = s.GetBuffer(4);
  s.ReleaseBuffer(100);  // More than the buffer: held to the buffer.
  // The limit is the 4 asked for, not the length of the old text "abc", so the string grows by
  // one.
  EXPECT_EQ(s.GetLength(), 4);
}

TEST(StringBuffer, SmallerRequestKeepsTheText) {
  CString s("abcdef");
  // The size is a minimum, not a cut: asking for 2 leaves all six characters and their NUL in
  // place.
  char* buffer = s.GetBuffer(2);
  EXPECT_EQ(std::string(buffer), "abcdef");
  s.ReleaseBuffer();
  EXPECT_EQ(str(s), "abcdef");
}

TEST(StringBuffer, GetBufferSetLengthSetsTheLengthAndANegativeOneEmpties) {
  CString s("ab");
  char* buffer = s.GetBufferSetLength(4);
  // The length is already 4 before any release, unlike after GetBuffer, where ReleaseBuffer
  // settles it.
  EXPECT_EQ(s.GetLength(), 4);
  std::memcpy(buffer, "wxyz", 4);
  s.ReleaseBuffer(4);
  EXPECT_EQ(str(s), "wxyz");
  (void)s.GetBufferSetLength(-3);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(StringBuffer, ReleaseDefaultStopsAtEmbeddedNul) {
  CString s("a\0b", 3);
  // No GetBuffer comes before this call. The release simply measures the present text up to its
  // NUL, taking the length from 3 to 1.
  s.ReleaseBuffer();
  EXPECT_EQ(str(s), "a");
}

// --- Editing in ASCII ----------------------------------------------------------------

TEST(StringEdit, FindsGiveThePositionOfTheMatchOrMinusOne) {
  const CString s("a.b.c");
  EXPECT_EQ(s.Find('.'), 1);
  EXPECT_EQ(s.Find('.', 2), 3);
  EXPECT_EQ(s.Find('.', 4), -1);
  // A negative start counts as 0, while one past the end finds nothing.
  EXPECT_EQ(s.Find('.', -5), 1);
  EXPECT_EQ(s.Find('.', 100), -1);
  EXPECT_EQ(s.Find("b.c"), 2);
  EXPECT_EQ(s.Find("b.c", 3), -1);
  EXPECT_EQ(s.Find("c", 5), -1);
  // An empty search text matches at the start position itself, but a null one never matches.
  EXPECT_EQ(s.Find("", 2), 2);
  EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(s.ReverseFind('.'), 3);
  EXPECT_EQ(s.ReverseFind('x'), -1);
  // The earliest place in the text decides, not the order of the set: 'b' at 2 comes before 'c' at
  // 4.
  EXPECT_EQ(s.FindOneOf("cb"), 2);
  EXPECT_EQ(s.FindOneOf("xyz"), -1);
}

TEST(StringEdit, ReplaceAndRemoveCountTheirChangesAndNeverSearchTheReplacement) {
  CString s("aaa");
  EXPECT_EQ(s.Replace("aa", "b"), 1);  // Left to right, without overlap.
  EXPECT_EQ(str(s), "ba");
  // An empty search text changes nothing. Treating it as a match at each position could go on
  // without end.
  EXPECT_EQ(s.Replace("", "x"), 0);
  EXPECT_EQ(s.Replace(static_cast<const char*>(nullptr), "x"), 0);
  // A null replacement counts as empty, so the matches are deleted: "ba" becomes "b".
  EXPECT_EQ(s.Replace("a", static_cast<const char*>(nullptr)), 1);
  EXPECT_EQ(str(s), "b");

  CString growing("` `");
  EXPECT_EQ(growing.Replace("`", "`t"), 2);  // The replacement is not searched again.
  EXPECT_EQ(str(growing), "`t `t");

  CString chars("a-b-c");
  EXPECT_EQ(chars.Replace('-', '+'), 2);
  EXPECT_EQ(str(chars), "a+b+c");
  EXPECT_EQ(chars.Remove('+'), 2);
  EXPECT_EQ(str(chars), "abc");
  EXPECT_EQ(chars.Remove('x'), 0);
}

// Both methods return the new length. The inserts go "ace", "abce", "abcde", then 100 is held to
// the end for "abcdef" and -4 to the front for "_abcdef". The deletes go "abcdef", then "abcd",
// since a count of 100 stops at the end. A start past the end or a negative count changes nothing,
// and a start of -3 counts as 0, leaving "bcd".
TEST(StringEdit, InsertAndDeleteClamp) {
  CString s("ace");
  EXPECT_EQ(s.Insert(1, 'b'), 4);
  EXPECT_EQ(s.Insert(3, "d"), 5);
  EXPECT_EQ(s.Insert(100, "f"), 6);
  EXPECT_EQ(s.Insert(-4, '_'), 7);
  EXPECT_EQ(str(s), "_abcdef");
  EXPECT_EQ(s.Delete(0), 6);
  EXPECT_EQ(s.Delete(4, 100), 4);
  EXPECT_EQ(s.Delete(100, 1), 4);
  EXPECT_EQ(s.Delete(1, -1), 4);
  EXPECT_EQ(s.Delete(-3, 1), 3);
  EXPECT_EQ(str(s), "bcd");
}

TEST(StringEdit, TrimRemovesWhiteSpaceOrTheGivenCharactersAtTheEnds) {
  EXPECT_EQ(str(CString(" \t\r\n text \v\f ").Trim()), "text");
  EXPECT_EQ(str(CString("  text  ").TrimLeft()), "text  ");
  EXPECT_EQ(str(CString("  text  ").TrimRight()), "  text");
  EXPECT_EQ(str(CString("xxtextxx").Trim('x')), "text");
  // Each matching character at the end goes, not just one: both closing quotes are removed and the
  // opening one stays.
  EXPECT_EQ(str(CString("\"quoted\"\"").TrimRight('"')), "\"quoted");
  EXPECT_EQ(str(CString("\"quoted\"").TrimLeft('"')), "quoted\"");
  EXPECT_EQ(str(CString("-+text+-").Trim("+-")), "text");
  EXPECT_EQ(str(CString("-+text+-").TrimLeft("+-")), "text+-");
  EXPECT_EQ(str(CString("-+text+-").TrimRight("+-")), "-+text");
  EXPECT_EQ(str(CString("    ").Trim()), "");
  EXPECT_EQ(str(CString("text").Trim(static_cast<const char*>(nullptr))), "text");
}

TEST(StringEdit, CaseChangesFoldOnlyAsciiLettersAndReverseTurnsTheTextRound) {
  EXPECT_EQ(str(CString("Setup 1.EXE").MakeUpper()), "SETUP 1.EXE");
  EXPECT_EQ(str(CString("Setup 1.EXE").MakeLower()), "setup 1.exe");
  // Only ASCII letters fold: a Latin-1 letter in code page 1252 stays as it is.
  const CodePageScope scope(1252);
  EXPECT_EQ(str(CString("caf\xE9").MakeUpper()), "CAF\xE9");
  EXPECT_EQ(str(CString("abc").MakeReverse()), "cba");
}

TEST(StringEdit, SpansEndAtTheFirstCharacterThatBreaksTheSet) {
  const CString s("123abc456");
  EXPECT_EQ(str(s.SpanIncluding("0123456789")), "123");
  // A span begins at the first character. "abc" does occur in the text, but '1' is not in the set,
  // so the result is empty.
  EXPECT_EQ(str(s.SpanIncluding("abc")), "");
  // The order inside the set does not matter: 'a' ends the span although "cba" lists it last.
  EXPECT_EQ(str(s.SpanExcluding("cba")), "123");
  EXPECT_EQ(str(s.SpanExcluding("xyz")), "123abc456");
}

// --- Multibyte text: trail bytes never match ASCII ---------------------------------------

struct TrailRow {
  const char* name;
  UINT codePage;
  std::string trail5C;      // a double-byte character whose trail byte is '\'
  std::string trail60;      // ... whose trail byte is '`'
  std::string trailUpperA;  // ... whose trail byte is 'A'
  std::string trailLowerA;  // ... whose trail byte is 'a'
};

// Runs each test under the code page of its row. The scope sits in an optional so that it can
// begin in SetUp and end in TearDown, covering the whole test body.
class TrailBytes : public ::testing::TestWithParam<TrailRow> {
 protected:
  void SetUp() override { m_scope.emplace(GetParam().codePage); }
  void TearDown() override { m_scope.reset(); }

  const TrailRow& row() const { return GetParam(); }

 private:
  std::optional<CodePageScope> m_scope;
};

// Positions are in bytes, and k and g are two bytes each: in k + "b\\b" the match is at 3, and in
// k + g + "`" at 4. A search by single bytes would stop too early, at the 0x5C or 0x60 inside a
// character. ReverseFind would then also give 2 instead of 0 for a backslash followed by k.
TEST_P(TrailBytes, FindMatchesWholeCharactersOnly) {
  const std::string& k = row().trail5C;
  const std::string& g = row().trail60;
  EXPECT_EQ(cs("a" + k + "b").Find('\\'), -1);
  EXPECT_EQ(cs(k + "\\").Find('\\'), 2);
  EXPECT_EQ(cs("a" + k + "b").Find("\\"), -1);
  EXPECT_EQ(cs(k + "b\\b").Find("\\b"), 3);  // Not at the trail byte followed by b.
  EXPECT_EQ(cs(g).Find('`'), -1);
  EXPECT_EQ(cs(g + "`").Find("`"), 2);
  EXPECT_EQ(cs(g + "q`q").Find("`q"), 3);
  EXPECT_EQ(cs("\\" + k).ReverseFind('\\'), 0);
  EXPECT_EQ(cs(k + g + "`").FindOneOf("\\`"), 4);
  // A search text that ends with a lead byte matches only a lone lead byte.
  const std::string lead = k.substr(0, 1);
  // As bytes the search text does occur at 0, but there the lead byte belongs to a pair, so it is
  // only half a character. In the next check it stands alone at the end and counts as a character.
  EXPECT_EQ(cs("a" + k).Find(("a" + lead).c_str()), -1);
  EXPECT_EQ(cs("a" + lead).Find(("a" + lead).c_str()), 0);
  // The whole character is found where it stands.
  EXPECT_EQ(cs("x" + g + k).Find(k.c_str()), 3);
}

TEST_P(TrailBytes, ReplaceAndRemoveSkipTrailBytes) {
  const std::string& k = row().trail5C;
  const std::string& g = row().trail60;
  CString path = cs("C:\\" + k + "\\x");
  // The text has three bytes 0x5C but only two backslashes. Changing the third would turn k into
  // another character and break the path.
  EXPECT_EQ(path.Replace('\\', '/'), 2);
  EXPECT_EQ(str(path), "C:/" + k + "/x");

  CString escaped = cs(g + "`");
  EXPECT_EQ(escaped.Replace("`", "`t"), 1);
  EXPECT_EQ(str(escaped), g + "`t");

  CString none = cs(k + g);
  EXPECT_EQ(none.Replace("\\", "/"), 0);
  EXPECT_EQ(none.Replace('`', '\''), 0);
  EXPECT_EQ(str(none), k + g);

  // Taking out the two backquotes leaves g, k and the backslash; taking out the backslash then
  // leaves g + k.
  CString removed = cs("`" + g + "`" + k + "\\");
  EXPECT_EQ(removed.Remove('`'), 2);
  EXPECT_EQ(removed.Remove('\\'), 1);
  EXPECT_EQ(str(removed), g + k);
}

// Looking at the last byte alone cannot tell a backslash from the trail byte of k, so where the
// last character begins has to be known before anything is cut. In the second check both added
// backslashes go and trimming stops at k, which also shields the backslash after "dir".
TEST_P(TrailBytes, TrimKeepsTrailingCharacterWhole) {
  const std::string& k = row().trail5C;
  const std::string& g = row().trail60;
  EXPECT_EQ(str(cs("dir\\" + k).TrimRight('\\')), "dir\\" + k);
  EXPECT_EQ(str(cs("dir\\" + k + "\\\\").TrimRight('\\')), "dir\\" + k);
  EXPECT_EQ(str(cs("dir" + k + "\\/").TrimRight("\\/")), "dir" + k);
  EXPECT_EQ(str(cs("x" + g).TrimRight('`')), "x" + g);
  EXPECT_EQ(str(cs(k + " ").TrimRight()), k);
  EXPECT_EQ(str(cs("\\" + k).TrimLeft('\\')), k);
  // A set holding a whole double-byte character trims that character only.
  EXPECT_EQ(str(cs(k + g + k).Trim(k.c_str())), g);
}

TEST_P(TrailBytes, CaseChangesLeaveTrailBytes) {
  const std::string& upper = row().trailUpperA;
  const std::string& lower = row().trailLowerA;
  EXPECT_EQ(str(cs("x" + lower + "y").MakeUpper()), "X" + lower + "Y");
  EXPECT_EQ(str(cs("X" + upper + "Y").MakeLower()), "x" + upper + "y");
  // The ASCII letters X and x fold, but trail bytes 0x41 and 0x61 make two different characters,
  // so the texts must not be equal.
  EXPECT_NE(cs("X" + upper).CompareNoCase(("x" + lower).c_str()), 0);
  EXPECT_EQ(cs("ABC" + row().trail5C).CompareNoCase(("abc" + row().trail5C).c_str()), 0);
}

TEST_P(TrailBytes, ReverseAndSpansKeepCharactersWhole) {
  const std::string& k = row().trail5C;
  // Turning the bytes round would put the trail byte of k before its lead byte. The characters
  // change places, but the pair keeps its order.
  EXPECT_EQ(str(cs("a" + k + "b").MakeReverse()), "b" + k + "a");
  // Stopping at the 0x5C inside k would leave just its lead byte.
  EXPECT_EQ(str(cs(k + "\\rest").SpanExcluding("\\")), k);
  EXPECT_EQ(str(cs(k + k + "\\").SpanIncluding(k.c_str())), k + k);
  EXPECT_EQ(str(cs("\\" + k).SpanIncluding("\\")), "\\");
}

// Within a row the four characters share one lead byte and differ only in the trail byte. Code
// page 949 has no row because 0x5C is not a trail byte there.
INSTANTIATE_TEST_SUITE_P(Table, TrailBytes,
                         ::testing::Values(TrailRow{"cp936", 936, "\x95\x5C", "\x95\x60", "\x95\x41", "\x95\x61"},
                                           TrailRow{"cp932", 932, "\x83\x5C", "\x83\x60", "\x83\x41", "\x83\x61"},
                                           TrailRow{"cp950", 950, "\xA5\x5C", "\xA5\x60", "\xA5\x41", "\xA5\x61"}),
                         testsupport::RowName());

// No byte of a longer UTF-8 character can be mistaken for ASCII, so the danger here is a match
// that begins inside a character. B8 AD does stand at byte 1 but is refused. The backslash is
// found at 3, because positions count bytes and not characters.
TEST(Utf8Text, ContinuationBytesAreNotCharacters) {
  const CodePageScope scope(65001);
  const CString s("\xE4\xB8\xAD\\");
  EXPECT_EQ(s.Find("\xB8\xAD"), -1);
  EXPECT_EQ(s.Find('\\'), 3);
  // s is const and MakeReverse changes the string it is called on, so a copy is turned round.
  EXPECT_EQ(str(CString(s).MakeReverse()), "\\\xE4\xB8\xAD");
  EXPECT_EQ(str(CString(s).TrimRight('\\')), "\xE4\xB8\xAD");
}

}  // namespace
