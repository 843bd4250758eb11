/*
 * Checks how a command line is read in two ways, as a list of arguments and as a choice of program
 * names. Each way has a table of rows and one parameterised body that runs every row, so a new
 * rule needs only a new row. The argument rows hold text with no program name in front, while the
 * name rows hold a whole line and also check where its arguments begin. No process is started
 * here.
 */
#include "platform/process/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RowName.h"

namespace {

using Strings = std::vector<std::string>;
using testsupport::PrintTo;

struct ArgumentsCase {
  const char* name;
  const char* text;
  Strings expected;
};

class SplitArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(SplitArguments, FollowsTheRuntimesRules) {
  EXPECT_EQ(platform::splitArguments(GetParam().text), GetParam().expected);
}

// Backslashes count only before a quote: each pair gives one, and an odd one left over makes the
// quote literal. So a\\"b c" gives a\b c with the quote opening a group, while a\\\"b c gives a\"b
// and then a separate c.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitArguments,
    ::testing::Values(
        ArgumentsCase{"Nothing", "   \t ", {}},
        ArgumentsCase{"BlanksSeparate", " /a  /l\t/s ", {"/a", "/l", "/s"}},
        ArgumentsCase{"QuotesGroupBlanks", R"("a b" c)", {"a b", "c"}},
        ArgumentsCase{"QuotedPartInsideAWord", R"(x"y z"w)", {"xy zw"}},
        ArgumentsCase{"EmptyQuotes", R"("" x)", {"", "x"}},
        ArgumentsCase{"UnclosedQuoteRunsToTheEnd", R"("a b)", {"a b"}},
        ArgumentsCase{"TwoQuotesInsideQuotesGiveOne", R"("a""b" c)", {"a\"b", "c"}},
        ArgumentsCase{"BackslashesAreLiteral", R"(C:\TmpDown\ a\\b)", {R"(C:\TmpDown\)", R"(a\\b)"}},
        ArgumentsCase{"EscapedQuote", R"(a\"b)", {"a\"b"}},
        ArgumentsCase{"EvenBackslashesBeforeAQuote", R"(a\\"b c")", {R"(a\b c)"}},
        ArgumentsCase{"OddBackslashesBeforeAQuote", R"(a\\\"b c)", {R"(a\"b)", "c"}},
        ArgumentsCase{"TrailingBackslashInsideQuotes", R"("C:\dir\\" x)", {R"(C:\dir\)", "x"}}),
    testsupport::RowName{});

struct ProgramCase {
  const char* name;
  const char* commandLine;
  Strings names;  // every reading, in order
  // Text from the end of the first reading to the end of the line, its leading blank included.
  const char* argumentsOfFirst;
};

class ProgramNames : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramNames, AreReadAsThePlatformReadsThem) {
  // argumentsAt is an offset into this string: for "  prog x" it is 6, which leaves " x".
  const std::string line = GetParam().commandLine;
  const auto readings = platform::programNameReadings(line);
  Strings names;
  for (const auto& reading : readings) names.push_back(reading.name);
  EXPECT_EQ(names, GetParam().names);
  if (!readings.empty()) {
    EXPECT_EQ(line.substr(readings.front().argumentsAt), GetParam().argumentsOfFirst);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProgramNames,
    ::testing::Values(
        ProgramCase{"Blank", "  ", {}, ""},
        ProgramCase{"UpToTheFirstBlank", R"(C:\TmpDown\setup.exe /a /l /s)", {R"(C:\TmpDown\setup.exe)"}, " /a /l /s"},
        ProgramCase{"LeadingBlanksSkipped", "  prog x", {"prog", "prog x"}, " x"},
        ProgramCase{"QuotedNameKeepsBlanksAndBackslashes", R"("C:\Program Files\a\" b)", {R"(C:\Program Files\a\)"},
                    " b"},
        ProgramCase{"QuotedNameWithoutClosingQuote", R"("C:\a b)", {R"(C:\a b)"}, ""},
        ProgramCase{"UnquotedNameWithBlanksIsTriedWordByWord",
                    R"(C:\Program Files\dump tool.exe one /x)",
                    {R"(C:\Program)", R"(C:\Program Files\dump)", R"(C:\Program Files\dump tool.exe)",
                     R"(C:\Program Files\dump tool.exe one)"},
                    R"( Files\dump tool.exe one /x)"},
        ProgramCase{"NameAlone", "setup.exe", {"setup.exe"}, ""}),
    testsupport::RowName{});

}  // namespace
