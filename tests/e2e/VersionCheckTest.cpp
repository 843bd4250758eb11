// The version check between the console's package and the site's installed version,
// with the operator's answers to its questions.

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

#include "platform/controls/MessageBox.h"
#include "protocol/UpdateMessages.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

constexpr const char* kPromptA = "Site has installed recently version.\nAre you update to select version?";
constexpr const char* kPromptB = "Site has installed recently version.\nAre you update to select Version?";
constexpr const char* kPromptC = "Site has installed same version.\nAre you continue?";

struct VersionRow {
  const char* name;
  std::optional<std::string> siteVersion;  // none: the site has no version value
  std::string packageVersion;
  const char* prompt;  // null: the console asks nothing
  int answer;          // the operator's answer to the prompt
  bool begins;         // whether the transaction begins
  bool firstInstall = false;  // the console goes on for a fresh site
};

class VersionCheck : public SharedSiteTest, public ::testing::WithParamInterface<VersionRow> {};

TEST_P(VersionCheck, AsksWhenItMustAndGoesOnOnlyWhenAllowed) {
  const VersionRow& row = GetParam();
  machine().setInstalledVersion(row.siteVersion);
  PackageFolder package;
  package.setVersion(row.packageVersion);
  ASSERT_EQ(console().usePackage(package.path()), 0);
  console().session().SetFirstInstall(row.firstInstall);
  if (row.prompt != nullptr) person().answer(row.answer);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  const auto boxes = person().boxes();
  if (row.prompt == nullptr) {
    EXPECT_TRUE(boxes.empty());
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, row.prompt);
    EXPECT_EQ(boxes[0].caption, "Select");
    EXPECT_EQ(boxes[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].owner, console().promptOwner());
  }
  EXPECT_TRUE(person().failures().empty());
  if (row.begins) {
    EXPECT_EQ(console().messages(), successfulUpdate(package.fileCount()));
  } else {
    const std::vector<HostMessage> stopped = {{brisvane::kMsgConnect, 1, 0},
                                              {brisvane::kMsgVersionCheck, 0, brisvane::kVersionRequested},
                                              {brisvane::kMsgVersionCheck, 0, brisvane::kVersionChecked}};
    EXPECT_EQ(console().messages(), stopped);
    // Nothing was sent after the version request: once the site has seen the
    // console go, it has handled all it was sent, and no file reached it.
    endConsole();
    EXPECT_FALSE(machine().hasDownloadFolder());
    EXPECT_EQ(machine().installedVersion(), row.siteVersion);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheck,
    ::testing::Values(
        VersionRow{"newerPackage", "1.0.0.0001", "2.0.0.0002", nullptr, 0, true},
        VersionRow{"newerSiteAcceptedA", "3.0.0.0001", "2.0.0.0002", kPromptA, IDYES, true},
        VersionRow{"newerSiteDeclinedA", "3.0.0.0001", "2.0.0.0002", kPromptA, IDNO, false},
        VersionRow{"newerSiteLastDigitAcceptedB", "2.0.0.0003", "2.0.0.0002", kPromptB, IDYES, true},
        VersionRow{"newerSiteLastDigitDeclinedB", "2.0.0.0003", "2.0.0.0002", kPromptB, IDNO, false},
        VersionRow{"sameVersionAcceptedC", "2.0.0.0002", "2.0.0.0002", kPromptC, IDYES, true},
        VersionRow{"sameVersionDeclinedC", "2.0.0.0002", "2.0.0.0002", kPromptC, IDNO, false},
        VersionRow{"noFormInCommon", "1.2.3.4", "1.2.3.4.0005", nullptr, 0, true},
        VersionRow{"siteWithoutVersion", std::nullopt, "2.0.0.0002", nullptr, 0, false},
        VersionRow{"fourCharacters", "3100", "2.0.0.0002", nullptr, 0, false},
        // A first install goes on for a fresh site only: every version is checked as always.
        VersionRow{"freshSiteFirstInstall", std::nullopt, "2.0.0.0002", nullptr, 0, true, true},
        VersionRow{"newerSiteDeclinedFirstInstall", "3.0.0.0001", "2.0.0.0002", kPromptA, IDNO, false, true},
        VersionRow{"sameVersionDeclinedFirstInstall", "2.0.0.0002", "2.0.0.0002", kPromptC, IDNO, false, true},
        VersionRow{"fourCharactersFirstInstall", "3100", "2.0.0.0002", nullptr, 0, false, true}),
    RowName());

}  // namespace
}  // namespace testsupport
