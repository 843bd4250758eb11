/*
 * Runs CDirManager::SelectDir from the typed path to the accepted folder, with a scripted operator
 * working the browser and answering its message boxes. The fixture queues a first step that
 * records the browser window, and tests add their own steps behind it before calling SelectDir.
 * Answers to message boxes wait in a queue of their own. Outcomes are judged by the return value,
 * the manager's stored path, the boxes shown and the folders on disk. Afterwards the fixture
 * requires that no step failed and no answer was left over.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dir/DirManager.h"
#include "dir/FolderBrowseDialog.h"
#include "module/Module.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/ScriptedOperator.h"
#include "platform/shell/Malloc.h"
#include "tests/shell/ShellTesting.h"
#include "tests/support/RowName.h"

using platform::ScriptedOperator;

namespace {

using testsupport::PrintTo;

constexpr int kTree = 14145;
constexpr int kStatus = 14147;
constexpr int kEdit = 14148;
// What SelectDir returns when no folder was accepted, whether through a cancel or because the
// browser could not open.
constexpr long kNotAccepted = 132;
constexpr UINT kWarning = MB_OK | MB_ICONEXCLAMATION;  // 48
constexpr UINT kQuestion = MB_YESNO | MB_ICONQUESTION;  // 36

// The three message texts are spelled out in full, with the path as the operator typed it, so that
// the boxes can be compared exactly.
std::string invalidText(const std::string& path) { return "The folder:\n\n" + path + "\n\nis invalid. Please reenter."; }
std::string cannotCreateText(const std::string& path) {
  return "The folder:\n\n" + path + "\n\ncan not be created. Please double check.";
}
std::string missingText(const std::string& path) {
  return "The folder:\n\n" + path + "\n\ndoes not exist. Do you want the folder to be created?";
}

class SelectDir : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BrisvaneModuleAttached());
    // Fixes the language before the dialog is built, as the expected texts are English. A test for
    // another language overrides it in its own body.
    setenv("BRISVANE_LANG", "en", 1);
    makeFolders("pkg/v2");
    // The first step notes the browser window.
    person->act(ScriptedOperator::inspect("note the browser", [this](HWND dialog) { browser = dialog; }));
  }
  void TearDown() override {
    unsetenv("BRISVANE_LANG");
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty list.
    EXPECT_TRUE(person->failures().empty()) << person->failures().front();
    // An answer left over means that a message box the test counted on never came up.
    EXPECT_EQ(person->answersLeft(), 0u);
  }

  // Only queues the two steps; they are carried out later, inside SelectDir.
  void typeAndPressOk(const std::string& path) {
    person->act(ScriptedOperator::type(kEdit, path));
    person->act(ScriptedOperator::press(IDOK));
  }
  void expectBoxes(const std::vector<std::pair<std::string, UINT>>& expected) const {
    const auto boxes = person->boxes();
    // Sizes are asserted before the loop so that both lists can be indexed together. An empty
    // expectation thus states that no box was shown.
    ASSERT_EQ(boxes.size(), expected.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].text, expected[i].first);
      EXPECT_EQ(boxes[i].style, expected[i].second);
      EXPECT_EQ(boxes[i].caption, "Brisvane");
      // Boxes must belong to the browser window that the first step recorded.
      EXPECT_EQ(boxes[i].owner, browser);
    }
  }

  CDirManager manager;
  HWND browser = nullptr;
};

TEST_F(SelectDir, AFolderThatExistsIsAcceptedAtOnceWithNoMessage) {
  typeAndPressOk("C:\\pkg\\v2");
  EXPECT_EQ(manager.SelectDir(), 0);
  EXPECT_EQ(std::string(manager.GetSelectedDirPath()), "C:\\pkg\\v2");
  EXPECT_TRUE(manager.IsSelectedDir());
  expectBoxes({});
  EXPECT_FALSE(IsWindow(browser));
}

TEST_F(SelectDir, TwoMissingLevelsAnsweredYesAreBothMadeAndAccepted) {
  typeAndPressOk("C:\\pkg\\new\\deeper");
  person->answer(IDYES);
  EXPECT_EQ(manager.SelectDir(), 0);
  EXPECT_TRUE(folderExists("pkg/new/deeper"));
  EXPECT_EQ(std::string(manager.GetSelectedDirPath()), "C:\\pkg\\new\\deeper");
  expectBoxes({{missingText("C:\\pkg\\new\\deeper"), kQuestion}});
}

// Answering No returns to the same browser window with the focus back in the edit box, so the path
// can be corrected. Neither of the two missing levels may have been made.
TEST_F(SelectDir, TwoMissingLevelsAnsweredNoKeepTheBrowserOpenAndMakeNothing) {
  typeAndPressOk("C:\\pkg\\new\\deeper");
  person->answer(IDNO);
  person->act(ScriptedOperator::inspect("still open", [this](HWND dialog) {
    EXPECT_EQ(dialog, browser);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kEdit));
  }));
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(manager.SelectDir(), kNotAccepted);
  EXPECT_FALSE(folderExists("pkg/new"));
  EXPECT_FALSE(manager.IsSelectedDir());
  expectBoxes({{missingText("C:\\pkg\\new\\deeper"), kQuestion}});
}

struct InvalidRow {
  const char* name;
  const char* path;
};

class InvalidPaths : public SelectDir, public ::testing::WithParamInterface<InvalidRow> {};

// The whole path must be checked before the first level is created. Otherwise "C:\new\bad." would
// leave the valid folder "new" behind, which the last expectation rules out.
TEST_P(InvalidPaths, AreRefusedBeforeAnythingIsMade) {
  const std::string path = GetParam().path;
  typeAndPressOk(path);
  person->act(ScriptedOperator::inspect("focus", [](HWND dialog) { EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kEdit)); }));
  person->act(ScriptedOperator::press(IDCANCEL));
  person->answer(IDOK);
  EXPECT_EQ(manager.SelectDir(), kNotAccepted);
  expectBoxes({{invalidText(path), kWarning}});
  EXPECT_FALSE(folderExists("new"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InvalidPaths,
    ::testing::Values(InvalidRow{"EndsInADot", "C:\\new\\bad."}, InvalidRow{"EndsInASpace", "C:\\new\\bad "},
                      InvalidRow{"Quote", "C:\\new\\a\"b"}, InvalidRow{"Star", "C:\\new\\a*b"},
                      InvalidRow{"Slash", "C:\\new\\a/b"}, InvalidRow{"Colon", "C:\\new\\a:b"},
                      InvalidRow{"Less", "C:\\new\\a<b"}, InvalidRow{"Greater", "C:\\new\\a>b"},
                      InvalidRow{"Question", "C:\\new\\a?b"}, InvalidRow{"Backslash", "C:\\new\\\\b"},
                      InvalidRow{"Bar", "C:\\new\\a|b"}, InvalidRow{"EndsInABackslash", "C:\\new\\"},
                      InvalidRow{"OneCharacter", "C"}, InvalidRow{"TwoCharacters", "C:"}),
    testsupport::RowName{});

TEST_F(SelectDir, ADriveRootThatExistsIsAccepted) {
  typeAndPressOk("C:\\");
  EXPECT_EQ(manager.SelectDir(), 0);
  EXPECT_EQ(std::string(manager.GetSelectedDirPath()), "C:\\");
  expectBoxes({});
}

// A missing root passes the syntax check, so the operator is first asked whether to create it.
// After Yes the attempt fails and a warning follows, which is why two answers are queued, in that
// order. The browser then stays open until it is cancelled.
TEST_F(SelectDir, ADriveRootThatDoesNotExistCannotBeCreated) {
  typeAndPressOk("Q:\\");
  person->answer(IDYES);
  person->answer(IDOK);
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(manager.SelectDir(), kNotAccepted);
  expectBoxes({{missingText("Q:\\"), kQuestion}, {cannotCreateText("Q:\\"), kWarning}});
}

TEST_F(SelectDir, TheVirtualItemEmptiesTheBoxAndDisablesOkUntilSomethingIsTyped) {
  const auto look = [](const char* what, std::string text, bool ok) {
    // Captured by value because the step runs later, when the parameters of look are gone.
    return ScriptedOperator::inspect(what, [text, ok](HWND dialog) {
      EXPECT_EQ(platform::windowText(GetDlgItem(dialog, kEdit)), text);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE, ok);
    });
  };
  person->act(look("at the start", "", false));
  person->act(ScriptedOperator::select(kTree, "C:\\pkg"));
  person->act(look("a folder", "C:\\pkg", true));
  person->act(ScriptedOperator::select(kTree, "Network"));
  person->act(look("the virtual item", "", false));
  person->act(ScriptedOperator::typeCharacters(kEdit, "C"));
  person->act(look("one character typed", "C", true));
  // These characters are added to the "C" already in the box, which makes "C:\pkg".
  person->act(ScriptedOperator::typeCharacters(kEdit, ":\\pkg"));
  person->act(ScriptedOperator::press(IDOK));
  EXPECT_EQ(manager.SelectDir(), 0);
  EXPECT_EQ(std::string(manager.GetSelectedDirPath()), "C:\\pkg");
}

// The folder is found without regard to letter case, but the stored path keeps the operator's
// spelling and is not replaced by the one on disk.
TEST_F(SelectDir, TheAcceptedPathIsTheTextAsTyped) {
  typeAndPressOk("c:\\PKG\\V2");  // the folder is "C:\pkg\v2" on disk
  EXPECT_EQ(manager.SelectDir(), 0);
  EXPECT_EQ(std::string(manager.GetSelectedDirPath()), "c:\\PKG\\V2");
  expectBoxes({});
}

// A path set beforehand must survive a cancel, even though another one had been typed into the
// box.
TEST_F(SelectDir, CancelGives132AndKeepsTheSelectedFolder) {
  manager.SetDir("C:\\before");
  person->act(ScriptedOperator::type(kEdit, "C:\\pkg"));
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(manager.SelectDir(), kNotAccepted);
  EXPECT_EQ(std::string(manager.GetSelectedDirPath()), "C:\\before");
  EXPECT_TRUE(manager.IsSelectedDir());
}

TEST_F(SelectDir, TheCloseBoxIsACancel) {
  person->act(ScriptedOperator::inspect("close", [](HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); }));
  EXPECT_EQ(manager.SelectDir(), kNotAccepted);
  EXPECT_FALSE(manager.IsSelectedDir());
}

TEST_F(SelectDir, WithoutTheShellsAllocatorNothingIsShown) {
  platform::setShellAllocatorAvailable(false);
  const long result = manager.SelectDir();
  // Restored before the results are checked, because the second SelectDir below has to open the
  // browser.
  platform::setShellAllocatorAvailable(true);
  EXPECT_EQ(result, kNotAccepted);
  // The one step left is the noting step queued by SetUp.
  EXPECT_EQ(person->stepsLeft(), 1u);  // the browser never opened
  EXPECT_EQ(browser, nullptr);
  expectBoxes({});
  // Use the noting step so that the fixture's checks hold.
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(manager.SelectDir(), kNotAccepted);
}

// A language setting and the prompt expected under it.
struct LanguageRow {
  const char* name;
  const char* language;
  const char* prompt;
};

class BrowserTexts : public SelectDir, public ::testing::WithParamInterface<LanguageRow> {};

TEST_P(BrowserTexts, CaptionPromptAndEditBoxAreTheLibrarys) {
  setenv("BRISVANE_LANG", GetParam().language, 1);
  person->act(ScriptedOperator::inspect("look", [](HWND dialog) {
    EXPECT_EQ(platform::windowText(dialog), "Brisvane");
    EXPECT_EQ(platform::windowText(GetDlgItem(dialog, 14146)), GetParam().prompt);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, kStatus)));
    HWND edit = GetDlgItem(dialog, kEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(IsWindowVisible(edit));
    // Masked, so further style bits are allowed, while the extended style on the next line must
    // match exactly.
    EXPECT_EQ(GetWindowLongA(edit, GWL_STYLE) & 0x50010080, 0x50010080);
    EXPECT_EQ(GetWindowLongA(edit, GWL_EXSTYLE), 512);
    RECT tree{};
    RECT box{};
    GetWindowRect(GetDlgItem(dialog, kTree), &tree);
    GetWindowRect(edit, &box);
    EXPECT_EQ(box.left, tree.left);
    EXPECT_EQ(box.right, tree.right);
    // The edit box sits above the tree with a gap of 4 pixels and is 27 - 4 = 23 pixels high. For
    // a tree that starts at 100 it reaches from 73 to 96.
    EXPECT_EQ(box.bottom, tree.top - 4);
    EXPECT_EQ(box.top, tree.top - 27);
  }));
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(manager.SelectDir(), kNotAccepted);
}

// Korean expects the English prompt; of the three rows, Chinese alone has a text of its own.
INSTANTIATE_TEST_SUITE_P(Rows, BrowserTexts,
                         ::testing::Values(LanguageRow{"English", "en", "Select Package directory"},
                                           LanguageRow{"Korean", "ko", "Select Package directory"},
                                           LanguageRow{"Chinese", "zh", "选择目标目录"}),
                         testsupport::RowName{});

TEST_F(SelectDir, WithNoInitialFolderTheDialogOpensOnTheCurrentDirectory) {
  // Moves the process into the host folder behind C:\pkg, which the dialog must translate back
  // into a drive path.
  ASSERT_EQ(::chdir((root().drive('c') + "/pkg").c_str()), 0);
  person->act(ScriptedOperator::inspect("preselected", [](HWND dialog) {
    EXPECT_EQ(platform::windowText(GetDlgItem(dialog, kEdit)), "C:\\pkg");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  }));
  person->act(ScriptedOperator::press(IDOK));
  // Uses the dialog directly, without a manager. The step queued by SetUp runs in it first, then
  // the two queued here.
  CFolderBrowseDialog dialog(nullptr, "prompt", nullptr, nullptr);
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_STREQ(dialog.GetPath(), "C:\\pkg");
}

}  // namespace
