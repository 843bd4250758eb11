/*
 * Plays a person at a pseudo terminal and checks how message boxes and dialogs are asked and
 * answered there. The fixture installs a TerminalOperator on the terminal; a test then types lines
 * or hangs up, opens a box or the word dialog, and compares the result and the printed text. Most
 * tests type ahead, so the lines already wait when the question comes and are used up in order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "platform/controls/Button.h"
#include "platform/controls/ControlInput.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/Edit.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/ModalLoop.h"
#include "platform/controls/TerminalOperator.h"
#include "platform/sync/UniqueFd.h"
#include "tests/controls/ControlTesting.h"
#include "tests/support/PseudoTerminal.h"

namespace {

class TerminalOperatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal.ready());
    platform::setOperator(std::make_shared<platform::TerminalOperator>(terminal.terminalFd(), terminal.terminalFd()));
  }
  // Clears the operator while the terminal, a member of the fixture, is still open.
  void TearDown() override { platform::setOperator(nullptr); }

  testsupport::PseudoTerminal terminal;
};

TEST_F(TerminalOperatorTest, QuestionsTakeYesOrNoAndAskAgainOtherwise) {
  // The first question uses up two lines: maybe is refused and Y accepted in upper case. The
  // second takes no.
  terminal.type("maybe\nY\nno\n");
  EXPECT_EQ(MessageBoxA(nullptr, "Update the site?", "Brisvane", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Really?", "Brisvane", MB_YESNO), IDNO);
  EXPECT_TRUE(terminal.waitFor("Brisvane\nUpdate the site?\n(y/n) "));
  EXPECT_TRUE(terminal.waitFor("Please answer with one of the letters shown.\n(y/n) "));
  EXPECT_TRUE(terminal.waitFor("Really?\n(y/n) "));
}

TEST_F(TerminalOperatorTest, AnOkBoxIsShownAndConfirmed) {
  terminal.type("\n");
  EXPECT_EQ(MessageBoxA(nullptr, "The folder:\n\nC:\\x\n\nis invalid.", "Brisvane", MB_OK | MB_ICONEXCLAMATION), IDOK);
  EXPECT_TRUE(terminal.waitFor("The folder:\n\nC:\\x\n\nis invalid.\n[Enter] "));
}

TEST_F(TerminalOperatorTest, TheEndOfInputDeclines) {
  // With nobody left to answer, each box gets its declining button, or OK where that is the only
  // one.
  terminal.hangUp();
  EXPECT_EQ(MessageBoxA(nullptr, "Overwrite?", "Brisvane", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Brisvane", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Done.", "Brisvane", MB_OK), IDOK);
}

TEST_F(TerminalOperatorTest, MessagesKeepFlowingWhileThePersonThinks) {
  testsupport::ParentWnd window;
  HWND button = window.addChild(WC_BUTTONA, "Refresh", 40);
  std::promise<void> clicked;
  // The promise may be set only once, so this handler relies on a single command arriving.
  window.onCommand = [&](const testsupport::Command&) { clicked.set_value(); };
  // Waiting for the prompt makes sure the click is posted while the box is already open.
  std::thread person([&] {
    EXPECT_TRUE(terminal.waitFor("(y/n) "));
    PostMessageA(button, BM_CLICK, 0, 0);
    // The answer comes once the click has been handled, or after the bound.
    EXPECT_EQ(clicked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    terminal.type("y\n");
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Proceed?", "Brisvane", MB_YESNO), IDYES);
  person.join();
  EXPECT_EQ(window.commandsWithCode(BN_CLICKED).size(), 1u);
}

constexpr int kWordId = 10;

// A dialog that takes one word: "good" ends it with 1, anything else is refused
// with a box.
class WordBehaviour : public platform::DialogBehaviour {
 public:
  bool handle(HWND dialog, UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
    // For WM_COMMAND the low word is the control's id and the high word the notification code.
    // Everything but a click on OK is passed on, including Cancel's click.
    if (message != WM_COMMAND || LOWORD(wParam) != IDOK || HIWORD(wParam) != BN_CLICKED) return false;
    if (platform::windowText(GetDlgItem(dialog, kWordId)) == "good") {
      EndDialog(dialog, 1);
    } else {
      // The box asks the same operator while the dialog is still open, so it takes the next input
      // line for itself. The dialog is not ended and will be asked again.
      MessageBoxA(dialog, "That word is refused.", "Check", MB_OK);
    }
    *result = 0;
    return true;
  }
};

INT_PTR runWordDialog() {
  HWND dialog = platform::createDialogWindow("Word", RECT{0, 0, 300, 200}, std::make_shared<WordBehaviour>());
  const auto add = [dialog](const char* cls, const char* text, int id) {
    CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, dialog,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  // This text is printed under the caption as the dialog's question.
  add(WC_STATICA, "Type a word", 11);
  add(WC_EDITA, "", kWordId);
  add(WC_BUTTONA, "OK", IDOK);
  add(WC_BUTTONA, "Cancel", IDCANCEL);
  INT_PTR result = 0;
  {
    platform::ModalLoop loop(dialog);
    result = loop.run();
  }
  DestroyWindow(dialog);
  return result;
}

TEST_F(TerminalOperatorTest, ADialogTakesTheLineIntoItsEditBoxAndIsAskedAgainWhenRefused) {
  // Three lines for three prompts: bad goes to the dialog, the empty line confirms the refusal
  // box, and good ends the dialog with 1.
  terminal.type("bad\n\ngood\n");
  EXPECT_EQ(runWordDialog(), 1);
  EXPECT_TRUE(terminal.waitFor("Word\nType a word\n> "));
  EXPECT_TRUE(terminal.waitFor("Check\nThat word is refused.\n[Enter] "));
  EXPECT_TRUE(terminal.waitFor("Word\nType a word\n> "));
}

TEST_F(TerminalOperatorTest, AnEmptyLineCancelsTheDialog) {
  // Here the empty line answers the dialog itself, not a box, and so cancels it.
  terminal.type("\n");
  EXPECT_EQ(runWordDialog(), IDCANCEL);
}

TEST_F(TerminalOperatorTest, TheEndOfInputCancelsTheDialog) {
  terminal.hangUp();
  EXPECT_EQ(runWordDialog(), IDCANCEL);
}

TEST_F(TerminalOperatorTest, AnEndlessLineIsRefusedAndTheNextOneTaken) {
  // A terminal holds lines to its own limit; a pipe does not.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  platform::UniqueFd input(ends[0]);
  platform::UniqueFd feed(ends[1]);
  const std::string lines = std::string(10000, 'x') + "\ngood\n";
  // Nobody reads yet, so the 10006 bytes must fit in the pipe's buffer or this write would block;
  // the usual Linux size is 64 KiB.
  ASSERT_EQ(::write(feed.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // With the writing end closed, a read past good meets the end of input instead of waiting.
  feed.reset();
  platform::setOperator(std::make_shared<platform::TerminalOperator>(input.get(), terminal.terminalFd()));
  // If the rest of the long line were taken as a second answer, it would be refused and the box
  // would use up good, so the result could not be 1.
  EXPECT_EQ(runWordDialog(), 1);
  EXPECT_TRUE(terminal.waitFor("The answer is too long.\n"));
}

}  // namespace
