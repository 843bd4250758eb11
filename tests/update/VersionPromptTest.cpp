// The console's rule for the site's version against the package's: when it refuses,
// when it asks the operator and with which question, and which comparison applies.

#include <gtest/gtest.h>

#include <ostream>

#include "package/PackageManager.h"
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

TEST_P(VersionPromptRule, ComparesWhatTheFormsAllow) {
  CPackageProfile package;
  CPackageProfile site;
  CPackageManager::ParseVersion(&package, GetParam().package);
  CPackageManager::ParseVersion(&site, GetParam().site);
  EXPECT_EQ(brisvane::versionPrompt(package, site), GetParam().prompt);
}

// Short form: 10 characters once spaces are gone (dots still in); long form: 11.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionPromptRule,
    ::testing::Values(PromptRow{"newerMainNumber", "3.2.0.0001", "3.1.0.0009", VersionPrompt::none},
                      PromptRow{"olderMainNumber", "3.0.9.9999", "3.1.0.0000", VersionPrompt::siteNewer},
                      PromptRow{"olderMainNumberOfNoForm", "1.2.3.4", "9.9.9.9", VersionPrompt::siteNewer},
                      PromptRow{"shortNewerLastDigit", "3.1.0.0012", "3.1.0.0011", VersionPrompt::none},
                      PromptRow{"shortOlderLastDigit", "3.1.0.0011", "3.1.0.0012", VersionPrompt::siteNewerDigit},
                      PromptRow{"shortSameLastDigit", "3.1.0.0012", "3.1.0.0012", VersionPrompt::sameVersion},
                      PromptRow{"longOlderLastDigit", "3.1.0.00011", "3.1.0.00012", VersionPrompt::siteNewerDigit},
                      PromptRow{"longSameLastDigit", "3.1.0.00012", "3.1.0.09002", VersionPrompt::sameVersion},
                      PromptRow{"longNewerLastDigit", "3.1.0.00019", "3.1.0.00018", VersionPrompt::none},
                      PromptRow{"spacesDoNotCount", "3.1.0. 0012", "3.1.0.0012 ", VersionPrompt::sameVersion},
                      PromptRow{"shortAgainstLong", "3.1.0.0011", "3.1.0.00012", VersionPrompt::none},
                      PromptRow{"noFormInCommon", "1.2.3.4", "1.2.3.4", VersionPrompt::none},
                      PromptRow{"onlyDigitsBetweenDiffer", "3.1.0.0012", "3.1.0.0992", VersionPrompt::sameVersion}),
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
