/*
 * Checks the platform's multibyte text functions against tables of raw bytes and expected answers:
 * lead bytes, character lengths, comparison, the active code page and conversion. Lead bytes,
 * lengths and conversions are asked for twice, once with the code page given by number and once
 * through CP_ACP, which stands for the active code page. That active code page is state shared by
 * the calls, so a CodePageScope has to be in place before a call that depends on it. The
 * environment setting is checked in child processes, because it has to be read afresh for each
 * value.
 */
#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "platform/text/CodePageBackend.h"
#include "tests/support/CodePageScope.h"
#include "tests/support/Imitation.h"
#include "tests/support/RowName.h"
#include "tests/support/ScopedSetting.h"

namespace {

using testsupport::CodePageScope;
using testsupport::PrintTo;

// Only the pointer type changes, not the bytes: "\xE9" is then read as 233, where a signed char
// would give a negative number.
const unsigned char* u(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// Comparison functions fix only the sign of their result, so the size is dropped before checking:
// for -37 this gives 0 - 1 = -1.
int sign(int value) { return (value > 0) - (value < 0); }

// --- Lead bytes ---------------------------------------------------------------

struct LeadByteRow {
  const char* name;
  UINT codePage;
  BYTE byte;
  bool lead;
};

class LeadByte : public ::testing::TestWithParam<LeadByteRow> {};

TEST_P(LeadByte, FollowsTheCodePageTable) {
  const LeadByteRow& row = GetParam();
  // This call names its code page, so it needs no scope. The checks after the scope get the code
  // page from the active one.
  EXPECT_EQ(IsDBCSLeadByteEx(row.codePage, row.byte) != 0, row.lead);
  const CodePageScope scope(row.codePage);
  // The system's IsDBCSLeadByte follows the system's code page, not the active one.
  EXPECT_EQ(platform::isLeadByte(CP_ACP, row.byte), row.lead);
  EXPECT_EQ(_ismbblead(row.byte) != 0, row.lead);
}

// The rows stand on both sides of each edge. Code page 932 has two lead ranges, 0x81 to 0x9F and
// 0xE0 to 0xFC, with single-byte characters between them, so 0xA0 and 0xDF must give false. In
// UTF-8, 0xE4 begins a three-byte character but is still no lead byte in the double-byte sense.
INSTANTIATE_TEST_SUITE_P(
    Table, LeadByte,
    ::testing::Values(LeadByteRow{"cp932_80", 932, 0x80, false}, LeadByteRow{"cp932_81", 932, 0x81, true},
                      LeadByteRow{"cp932_9F", 932, 0x9F, true}, LeadByteRow{"cp932_A0", 932, 0xA0, false},
                      LeadByteRow{"cp932_DF", 932, 0xDF, false}, LeadByteRow{"cp932_E0", 932, 0xE0, true},
                      LeadByteRow{"cp932_FC", 932, 0xFC, true}, LeadByteRow{"cp932_FD", 932, 0xFD, false},
                      LeadByteRow{"cp936_80", 936, 0x80, false}, LeadByteRow{"cp936_81", 936, 0x81, true},
                      LeadByteRow{"cp936_FE", 936, 0xFE, true}, LeadByteRow{"cp936_FF", 936, 0xFF, false},
                      LeadByteRow{"cp949_81", 949, 0x81, true}, LeadByteRow{"cp949_FF", 949, 0xFF, false},
                      LeadByteRow{"cp950_A4", 950, 0xA4, true}, LeadByteRow{"cp950_5C", 950, 0x5C, false},
                      LeadByteRow{"cp1252_81", 1252, 0x81, false}, LeadByteRow{"cp65001_E4", 65001, 0xE4, false},
                      LeadByteRow{"cp936_ascii", 936, 'A', false}),
    testsupport::RowName());

// The argument is an int, and the bits above the low byte are dropped: 0x181 becomes 0x81, a lead
// byte in 936, and 0x141 becomes 0x41, the letter A.
TEST(LeadByte, OnlyTheLowByteIsTested) {
  const CodePageScope scope(936);
  EXPECT_EQ(_ismbblead(0x181), 1);
  EXPECT_EQ(_ismbblead(0x141), 0);
}

// --- Character lengths --------------------------------------------------------

struct CharLengthRow {
  const char* name;
  UINT codePage;
  // A std::string and not a C string, because one row holds a NUL after a lead byte and needs its
  // length of 2 kept.
  std::string text;
  std::size_t pos;
  // Counted in bytes; 0 when pos is at or past the end of the text.
  std::size_t length;
};

class CharLength : public ::testing::TestWithParam<CharLengthRow> {};

TEST_P(CharLength, CountsTheCharacterAtPos) {
  const CharLengthRow& row = GetParam();
  EXPECT_EQ(platform::charLengthAt(row.codePage, row.text, row.pos), row.length);
  const CodePageScope scope(row.codePage);
  EXPECT_EQ(platform::charLengthAt(row.text, row.pos), row.length);
  EXPECT_EQ(platform::charLengthAt(CP_ACP, row.text, row.pos), row.length);
}

// A lead byte counts as 2 only when a valid trail byte follows. Otherwise it counts as 1, so that
// a space, quote or NUL after it is still seen as a character of its own. Whether 0x5C can be a
// trail byte depends on the code page: it can in 936 and 950, but not in 949. In UTF-8 a character
// cut off by the end of the text takes the bytes that are there (E4 B8 gives 2), while a lead byte
// before an ASCII byte gives 1.
INSTANTIATE_TEST_SUITE_P(
    Table, CharLength,
    ::testing::Values(CharLengthRow{"cp936_pair_trail5C", 936, "\x95\x5C", 0, 2},
                      CharLengthRow{"cp936_second_byte_of_pair", 936, "a\x95\x5C", 1, 2},
                      CharLengthRow{"cp936_truncated_lead", 936, "a\x95", 1, 1},
                      CharLengthRow{"cp936_lead_before_space", 936, "\x95 ", 0, 1},
                      CharLengthRow{"cp936_lead_before_quote", 936, "\x95\"", 0, 1},
                      CharLengthRow{"cp936_lead_before_nul", 936, std::string("\x95\0", 2), 0, 1},
                      CharLengthRow{"cp932_pair_trail60", 932, "\x83\x60", 0, 2},
                      CharLengthRow{"cp932_halfwidth_kana", 932, "\xB1\x60", 0, 1},
                      CharLengthRow{"cp949_lead_before_5C", 949, "\x81\x5C", 0, 1},
                      CharLengthRow{"cp949_pair", 949, "\xC7\xD1", 0, 2},
                      CharLengthRow{"cp950_pair_trail5C", 950, "\xA5\x5C", 0, 2},
                      CharLengthRow{"cp950_lead_before_80", 950, "\xA4\x80", 0, 1},
                      CharLengthRow{"cp1252_high_byte", 1252, "\x95\x5C", 0, 1},
                      CharLengthRow{"utf8_ascii", 65001, "A", 0, 1},
                      CharLengthRow{"utf8_three_bytes", 65001, "\xE4\xB8\xAD", 0, 3},
                      CharLengthRow{"utf8_four_bytes", 65001, "\xF0\x9F\x98\x80", 0, 4},
                      CharLengthRow{"utf8_cut_by_text_end", 65001, "\xE4\xB8", 0, 2},
                      CharLengthRow{"utf8_lead_at_end", 65001, "a\xE4", 1, 1},
                      CharLengthRow{"utf8_lead_before_ascii", 65001, "\xE4\\", 0, 1},
                      CharLengthRow{"utf8_stray_continuation", 65001, "\xB8\xAD", 0, 1},
                      CharLengthRow{"at_end", 936, "ab", 2, 0}, CharLengthRow{"past_end", 65001, "ab", 9, 0}),
    testsupport::RowName());

// --- Comparison ---------------------------------------------------------------

struct CompareRow {
  const char* name;
  UINT codePage;
  const char* lhs;
  const char* rhs;
  int exact;   // sign of _mbscmp
  int folded;  // sign of _mbsicmp and of platform::compareNoCase
};

class Compare : public ::testing::TestWithParam<CompareRow> {};

// Each pair is compared both ways round, so an order that is not symmetrical fails even if one
// direction happens to be right.
TEST_P(Compare, ComparesBytewiseFoldingOnlyAsciiLetters) {
  const CompareRow& row = GetParam();
  const CodePageScope scope(row.codePage);
  EXPECT_EQ(sign(_mbscmp(u(row.lhs), u(row.rhs))), row.exact);
  EXPECT_EQ(sign(_mbscmp(u(row.rhs), u(row.lhs))), -row.exact);
  // The code page matters for folding: it decides whether a byte 0x41 is the letter A or the
  // second half of a character.
  EXPECT_EQ(sign(platform::compareNoCase(u(row.lhs), u(row.rhs), CP_ACP)), row.folded);
  EXPECT_EQ(sign(platform::compareNoCase(u(row.rhs), u(row.lhs), CP_ACP)), -row.folded);
  // The system's _mbsicmp is the C library's on Windows, where Wine's orders the high
  // bytes of a single-byte code page as signed: the library compares through CString.
#if !defined(_WIN32)
  EXPECT_EQ(sign(_mbsicmp(u(row.lhs), u(row.rhs))), row.folded);
  EXPECT_EQ(sign(_mbsicmp(u(row.rhs), u(row.lhs))), -row.folded);
#endif
}

// The bytes 41 and 61 after a high byte show the rule. In 932, 83 is a lead byte, so 41 and 61 are
// trail bytes and stay different (-1 when folded). In 1252, 95 is a whole character, so they are
// the letters A and a and fold to equal (0). In the last row the space cannot be a trail byte, so
// the letter after it folds as well.
INSTANTIATE_TEST_SUITE_P(
    Table, Compare,
    ::testing::Values(CompareRow{"equal", 65001, "Setup", "Setup", 0, 0},
                      CompareRow{"case_only", 65001, "VERSION", "Version", -1, 0},
                      CompareRow{"prefix", 65001, "ab", "abc", -1, -1},
                      CompareRow{"high_bytes_are_unsigned", 1252, "\xE9", "z", 1, 1},
                      // Folding goes to lower case, so '_' (0x5F) sorts before letters.
                      CompareRow{"folds_to_lower", 65001, "_", "A", 1, -1},
                      CompareRow{"cp936_trail_letters_not_folded", 936, "X\x95\x41", "x\x95\x61", -1, -1},
                      CompareRow{"cp932_trail_letters_not_folded", 932, "\x83\x41", "\x83\x61", -1, -1},
                      CompareRow{"cp936_ascii_around_pair", 936, "ReadMe\x95\x5C", "README\x95\x5C", 1, 0},
                      CompareRow{"cp1252_ascii_after_high_byte_folded", 1252, "\x95\x41", "\x95\x61", -1, 0},
                      CompareRow{"cp936_letter_after_lone_lead_folded", 936, "\x95 A", "\x95 a", -1, 0}),
    testsupport::RowName());

TEST(CompareNull, NullComparesAsEmpty) {
  // This has to come first, since the calls below would hand null pointers to the C library.
  SKIP_WHERE_THE_SYSTEM_ANSWERS("the C library refuses a null text");
  EXPECT_EQ(_mbscmp(nullptr, u("")), 0);
  EXPECT_EQ(_mbsicmp(u(""), nullptr), 0);
  EXPECT_LT(_mbscmp(nullptr, u("a")), 0);
  EXPECT_GT(_mbsicmp(u("a"), nullptr), 0);
}

// --- Active code page ---------------------------------------------------------

TEST(ActiveCodePage, SetSupportedAndFallBackForUnknown) {
  const CodePageScope scope(65001);
  // The return value is the code page now in force, not the one before: 65001 was active and 936
  // comes back.
  EXPECT_EQ(platform::setActiveCodePage(936), 936u);
  EXPECT_EQ(platform::activeCodePage(), 936u);
  // 936 is active here, so the answer 65001 shows that an unsupported number falls back to UTF-8
  // and does not leave the old choice standing.
  EXPECT_EQ(platform::setActiveCodePage(437), 65001u);
  EXPECT_EQ(platform::activeCodePage(), 65001u);
  EXPECT_EQ(platform::setActiveCodePage(CP_ACP), 65001u);
}

// The 0 among the refused numbers is CP_ACP: it stands for another code page and is not a
// supported one itself.
TEST(ActiveCodePage, OnlyTheListedCodePagesAreSupported) {
  for (const UINT cp : {65001u, 1252u, 932u, 936u, 949u, 950u}) EXPECT_TRUE(platform::isSupportedCodePage(cp)) << cp;
  for (const UINT cp : {0u, 437u, 1251u, 65000u}) EXPECT_FALSE(platform::isSupportedCodePage(cp)) << cp;
}

// Each row runs in a fresh process, so the environment is read for the first time there.
TEST(ActiveCodePageDeathTest, ASupportedSettingIsTakenAndAnyOtherGivesUtf8) {
  // The threadsafe style starts the test program anew for each death test. The fast style only
  // forks, so a child would inherit whatever code page the parent had already settled on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* value;  // null: unset
    const char* expected;
  };
  const Row rows[] = {{"936", "acp=936\n"},   {"932", "acp=932\n"}, {"1252", "acp=1252\n"},
                      {"949", "acp=949\n"},   {"950", "acp=950\n"}, {"65001", "acp=65001\n"},
                      {"437", "acp=65001\n"}, {"abc", "acp=65001\n"}, {"936x", "acp=65001\n"},
#if defined(_WIN32)
                      {"", nullptr},  // the C library there keeps no empty value: it is unset
#else
                      {"", "acp=65001\n"},
#endif
                      {nullptr, nullptr}};
  // Unset, it is the system's: 65001 on POSIX.
  const std::string unset = "acp=" + std::to_string(platform::systemCodePage()) + "\n";
  const char* saved = std::getenv("BRISVANE_CODEPAGE");
  // The value is copied before the loop, because changing the variable may invalidate the pointer
  // from getenv. An empty optional means unset, which is kept apart from an empty value.
  const std::optional<std::string> original = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  // A child runs this body again from the top until it reaches its own row. Nothing before the
  // EXPECT_EXIT may therefore ask for the active code page, or it would be settled before the
  // row's value is set.
  for (const Row& row : rows) {
    testsupport::setSetting("BRISVANE_CODEPAGE", row.value);
    // The child reports on stderr, which is matched from start to end. So "936x" must give exactly
    // 65001: a number followed by other characters is not taken as 936.
    EXPECT_EXIT(
        {
          std::fprintf(stderr, "acp=%u\n", platform::activeCodePage());
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^" + (row.expected != nullptr ? std::string(row.expected) : unset) + "$")
        << (row.value != nullptr ? row.value : "(unset)");
  }
  // A failed EXPECT_EXIT does not leave the test, so the variable is put back in either case and
  // later tests see the original value.
  testsupport::setSetting("BRISVANE_CODEPAGE", original ? original->c_str() : nullptr);
}

// --- Conversion ---------------------------------------------------------------

struct ConversionRow {
  const char* name;
  UINT codePage;
  std::string ansi;
  std::string utf8;
};

class Conversion : public ::testing::TestWithParam<ConversionRow> {};

// convertText gives an optional, which equals a string only if it holds a value. The row with
// empty text therefore demands an empty result, not a missing one.
TEST_P(Conversion, RoundTripsThroughUtf8) {
  const ConversionRow& row = GetParam();
  EXPECT_EQ(platform::convertText(row.ansi, row.codePage, CP_UTF8), row.utf8);
  EXPECT_EQ(platform::convertText(row.utf8, CP_UTF8, row.codePage), row.ansi);
}

TEST_P(Conversion, ActiveCodePageStandsForCpAcp) {
  const ConversionRow& row = GetParam();
  const CodePageScope scope(row.codePage);
  EXPECT_EQ(platform::convertText(row.ansi, CP_ACP, CP_UTF8), row.utf8);
  EXPECT_EQ(platform::convertText(row.utf8, CP_UTF8, CP_ACP), row.ansi);
}

// In the 936 row the last character is 95 5C, and its second byte must not be taken for one more
// backslash: the pair becomes E6 98 9E. The expected texts written as plain characters rely on
// string literals being encoded as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(ConversionRow{"cp936", 936, "C:\\\xD6\xD0\xCE\xC4\\\x95\x5C", "C:\\中文\\\xE6\x98\x9E"},
                      ConversionRow{"cp932", 932, "\x83\x65\x83\x58\x83\x67\x83\x60", "テストチ"},
                      ConversionRow{"cp949", 949, "\xC7\xD1\xB1\xDB", "한글"},
                      ConversionRow{"cp950", 950, "\xA4\xA4\xA4\xE5", "中文"},
                      ConversionRow{"cp1252", 1252, "caf\xE9 \x80", "café €"},
                      ConversionRow{"utf8", 65001, "plain \xE4\xB8\xAD", "plain 中"},
                      ConversionRow{"empty", 936, "", ""}),
    testsupport::RowName());

struct BadConversionRow {
  const char* name;
  std::string text;
  UINT fromCp;
  UINT toCp;
};

class BadConversion : public ::testing::TestWithParam<BadConversionRow> {};

// A failure gives no partial text: for "ab" followed by a bad byte, the good "ab" is not returned
// either.
TEST_P(BadConversion, GivesNothing) {
  const BadConversionRow& row = GetParam();
  EXPECT_EQ(platform::convertText(row.text, row.fromCp, row.toCp), std::nullopt);
}

// Conversion is stricter than charLengthAt, which counts a lead byte without its trail byte as one
// character; here such a byte fails the whole text. The last two rows use a plain "a", so the
// unsupported code page alone is the reason for the failure.
INSTANTIATE_TEST_SUITE_P(
    Table, BadConversion,
    ::testing::Values(BadConversionRow{"invalid_utf8", "ab\xFF", 65001, 936},
                      BadConversionRow{"truncated_utf8", "ab\xE4\xB8", 65001, 936},
                      BadConversionRow{"truncated_cp936", "ab\xD6", 936, 65001},
                      BadConversionRow{"invalid_cp936_pair", "\x81\x20", 936, 65001},
                      BadConversionRow{"no_form_in_cp1252", "한", 65001, 1252},
                      BadConversionRow{"unsupported_source", "a", 437, 65001},
                      BadConversionRow{"unsupported_target", "a", 65001, 1251}),
    testsupport::RowName());

TEST(ConversionLong, OutputGrowsAsNeeded) {
  // One byte of CP1252 can take three in UTF-8 (the euro sign): more than the
  // first guess at the output's size.
  const std::string ansi(10000, '\x80');
  // The expected text is 30000 bytes long, three for each of the 10000 input bytes.
  std::string utf8;
  for (int i = 0; i < 10000; ++i) utf8 += "€";
  EXPECT_EQ(platform::convertText(ansi, 1252, CP_UTF8), utf8);
}

}  // namespace
