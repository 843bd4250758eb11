// The console's rule for the site's version against the package's: when it refuses,
// when it asks the operator and with which question, and which comparison applies.

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/RowName.h"
#include "update/VersionPrompt.h"

namespace {

using brisvane::VersionPrompt;
using testsupport::PrintTo;

}  // namespace

namespace brisvane {

// Failures name the prompt rather than its bytes.
void PrintTo(VersionPrompt prompt, std::ostream* out) {
  constexpr const char* kNames[] = {"none", "siteNewer", "siteNewerDigit", "sameVersion"};
  *out << kNames[static_cast<int>(prompt)];
}

}  // namespace brisvane

namespace {

struct PromptRow {
  const char* name;
  const char* package;
  const char* site;
  VersionPrompt prompt;
};

class VersionPromptRule : public ::testing::TestWithParam<PromptRow> {};

TEST_P(VersionPromptRule, ComparesFieldByFieldAsNumbers) {
  EXPECT_EQ(brisvane::versionPrompt(GetParam().package, GetParam().site), GetParam().prompt);
}

// Where comparing the main numbers and the last digits and comparing every field
// as a number agree. (Short form: 10 characters once spaces are gone, dots still
// in; long form: 11.)
INSTANTIATE_TEST_SUITE_P(
    BothRulesAgree, VersionPromptRule,
    ::testing::Values(PromptRow{"newerMainNumber", "3.2.0.0001", "3.1.0.0009", VersionPrompt::none},
                      PromptRow{"olderMainNumber", "3.0.9.9999", "3.1.0.0000", VersionPrompt::siteNewer},
                      PromptRow{"olderMainNumberOfNoForm", "1.2.3.4", "9.9.9.9", VersionPrompt::siteNewer},
                      PromptRow{"shortNewerLastDigit", "3.1.0.0012", "3.1.0.0011", VersionPrompt::none},
                      PromptRow{"shortOlderLastDigit", "3.1.0.0011", "3.1.0.0012", VersionPrompt::siteNewerDigit},
                      PromptRow{"shortSameLastDigit", "3.1.0.0012", "3.1.0.0012", VersionPrompt::sameVersion},
                      PromptRow{"longOlderLastDigit", "3.1.0.00011", "3.1.0.00012", VersionPrompt::siteNewerDigit},
                      PromptRow{"longNewerLastDigit", "3.1.0.00019", "3.1.0.00018", VersionPrompt::none},
                      PromptRow{"spacesDoNotCount", "3.1.0. 0012", "3.1.0.0012 ", VersionPrompt::sameVersion},
                      PromptRow{"noFormNewerLastField", "1.2.3.5", "1.2.3.4", VersionPrompt::none},
                      PromptRow{"letterAfterTheSameDigits", "2004.05.20B", "2004.05.20", VersionPrompt::none},
                      PromptRow{"sameLongFormWithLetter", "2004.05.20B", "2004.05.20B", VersionPrompt::sameVersion},
                      PromptRow{"siteWithNoDigits", "2.0.0.0002", "not installed", VersionPrompt::none}),
    testsupport::RowName());

// Where they differ: the first four characters and the last one said otherwise.
INSTANTIATE_TEST_SUITE_P(
    OnlyNumbersRight, VersionPromptRule,
    ::testing::Values(
        // The main numbers 1000 and 9000 made 10 older than 9.
        PromptRow{"tenAgainstNine", "10.0.0.0001", "9.0.0.0001", VersionPrompt::none},
        PromptRow{"nineAgainstTen", "9.0.0.0001", "10.0.0.0001", VersionPrompt::siteNewer},
        // The last digits 0 and 9 made build 0010 older than 0009.
        PromptRow{"build10AgainstBuild9", "3.1.0.0010", "3.1.0.0009", VersionPrompt::none},
        PromptRow{"build9AgainstBuild10", "3.1.0.0009", "3.1.0.0010", VersionPrompt::siteNewerDigit},
        // Only the main numbers and the last digit counted, so these were the same.
        PromptRow{"onlyDigitsBetweenDiffer", "3.1.0.0012", "3.1.0.0992", VersionPrompt::siteNewerDigit},
        PromptRow{"longOnlyDigitsBetweenDiffer", "3.1.0.00012", "3.1.0.09002", VersionPrompt::siteNewerDigit},
        // A short and a long form were not compared past the main number.
        PromptRow{"shortAgainstLong", "3.1.0.0011", "3.1.0.00012", VersionPrompt::siteNewerDigit},
        PromptRow{"lettersMissingOnThePackage", "2004.05.20", "2004.05.20B", VersionPrompt::siteNewerDigit},
        // Texts of neither form with equal main numbers went on unasked.
        PromptRow{"noFormSameVersion", "1.2.3.4", "1.2.3.4", VersionPrompt::sameVersion},
        PromptRow{"moreFieldsOnTheSite", "1.2.3", "1.2.3.1", VersionPrompt::siteNewerDigit},
        PromptRow{"aMissingFieldIsZero", "1.2.3", "1.2.3.0", VersionPrompt::sameVersion},
        // A line end is no part of a version.
        PromptRow{"lineEndDoesNotCount", "2.0.0.0002\r\n", "2.0.0.0002", VersionPrompt::sameVersion},
        PromptRow{"longNumbers", "1.18446744073709551617", "1.18446744073709551616", VersionPrompt::none}),
    testsupport::RowName());

struct UsableRow {
  const char* name;
  const char* site;
  bool usable;
};

class SiteVersionUse : public ::testing::TestWithParam<UsableRow> {};

TEST_P(SiteVersionUse, RefusesNoVersionAndShortTexts) {
  EXPECT_EQ(brisvane::isUsableSiteVersion(GetParam().site), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(Texts, SiteVersionUse,
                         ::testing::Values(UsableRow{"notInstalled", "NOT", false},
                                           UsableRow{"fourCharacters", "3100", false},
                                           UsableRow{"empty", "", false},
                                           UsableRow{"fiveCharacters", "3.1.0", true},
                                           UsableRow{"notIsCaseSensitive", "not installed", true},
                                           UsableRow{"aVersion", "3.1.0.0012", true}),
                         testsupport::RowName());

struct TextRow {
  const char* name;
  VersionPrompt prompt;
  const char* text;  // null: nothing is asked
};

class VersionPromptQuestion : public ::testing::TestWithParam<TextRow> {};

TEST_P(VersionPromptQuestion, IsTheOperatorsQuestion) {
  const char* text = brisvane::versionPromptText(GetParam().prompt);
  if (GetParam().text == nullptr) {
    EXPECT_EQ(text, nullptr);
  } else {
    EXPECT_STREQ(text, GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, VersionPromptQuestion,
    ::testing::Values(
        TextRow{"none", VersionPrompt::none, nullptr},
        TextRow{"siteNewer", VersionPrompt::siteNewer,
                "Site has installed recently version.\nAre you update to select version?"},
        TextRow{"siteNewerDigit", VersionPrompt::siteNewerDigit,
                "Site has installed recently version.\nAre you update to select Version?"},
        TextRow{"sameVersion", VersionPrompt::sameVersion, "Site has installed same version.\nAre you continue?"}),
    testsupport::RowName());

}  // namespace
