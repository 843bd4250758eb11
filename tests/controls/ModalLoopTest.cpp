/*
 * Runs modal loops over small dialogs and checks what each way of ending one returns. Most tests
 * install a scripted operator, queue steps on it, and pass a dialog from makeDialog to runModal;
 * the steps then act on the dialog while the loop runs. The operator's list of failures shows
 * whether the script fitted what happened. The last test installs an operator of its own, so that
 * the loop really waits and another thread has to wake it.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/Button.h"
#include "platform/controls/ControlInput.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/ModalLoop.h"
#include "tests/controls/ControlTesting.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedOperatorScope.h"

namespace {

using testsupport::PrintTo;

constexpr UINT kFinish = WM_USER + 1;

// Ends the dialog with wParam when told to; records the messages it handled.
class FinishingBehaviour : public platform::DialogBehaviour {
 public:
  bool handle(HWND dialog, UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
    if (message == kFinish) {
      EndDialog(dialog, static_cast<INT_PTR>(wParam));
      *result = 0;
      return true;
    }
    // False leaves the message to handling outside this class, and that is how Cancel, WM_CLOSE
    // and Escape come to give IDCANCEL.
    return false;
  }
};

HWND makeDialog(const char* caption = "Test dialog") {
  HWND dialog = platform::createDialogWindow(caption, RECT{50, 50, 250, 150}, std::make_shared<FinishingBehaviour>());
  // Steps that press IDCANCEL need this button. There is no OK button, and
  // AStepThatCannotBeDoneIsRecorded depends on that.
  CreateWindowExA(0, WC_BUTTONA, "Cancel", WS_CHILD | WS_VISIBLE, 10, 10, 60, 20, dialog,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), nullptr, nullptr);
  return dialog;
}

// Runs the dialog's modal loop and destroys the dialog, as its creator does.
INT_PTR runModal(HWND dialog) {
  INT_PTR result = 0;
  {
    platform::ModalLoop loop(dialog);
    result = loop.run();
  }
  // A step may already have destroyed the dialog, as the Destroyed row does.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

TEST(ModalLoop, EndDialogEndsTheLoopWithItsResult) {
  testsupport::ScriptedOperatorScope person;
  HWND dialog = makeDialog();
  ASSERT_NE(dialog, nullptr);
  // Posted, not sent: the message waits in the queue until the loop runs and takes it.
  PostMessageA(dialog, kFinish, 42, 0);
  EXPECT_EQ(runModal(dialog), 42);
  // The script is empty, and an operator asked with no step left records a failure. An empty list
  // therefore shows that the posted message was handled first.
  EXPECT_TRUE(person->failures().empty());
}

TEST(ModalLoop, EndDialogCalledBeforeTheLoopRunsEndsItAtOnce) {
  testsupport::ScriptedOperatorScope person;
  HWND dialog = makeDialog();
  // The loop object has to exist before EndDialog is called; without one the call fails, as the
  // next test shows.
  platform::ModalLoop loop(dialog);
  EXPECT_TRUE(EndDialog(dialog, 5));
  EXPECT_EQ(loop.run(), 5);
  DestroyWindow(dialog);
  EXPECT_TRUE(person->failures().empty());
}

TEST(ModalLoop, EndDialogNeedsALoop) {
  HWND dialog = makeDialog();
  EXPECT_FALSE(EndDialog(dialog, 1));
  // A dialog that has no loop counts as ended.
  EXPECT_TRUE(platform::modalDialogEnded(dialog));
  DestroyWindow(dialog);
}

// The script's single step, run on the dialog, and what the loop must then return.
struct EndingRow {
  const char* name;
  std::function<void(HWND)> act;
  INT_PTR expected;
};

class ModalEndings : public ::testing::TestWithParam<EndingRow> {};

TEST_P(ModalEndings, EachWayOfLeavingGivesItsResult) {
  testsupport::ScriptedOperatorScope person;
  person->act(platform::ScriptedOperator::inspect(GetParam().name, GetParam().act));
  EXPECT_EQ(runModal(makeDialog()), GetParam().expected);
  EXPECT_TRUE(person->failures().empty());
}

// A dialog destroyed without EndDialog has no result of its own and gives -1. Finished carries its
// 9 in wParam.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModalEndings,
    ::testing::Values(EndingRow{"CancelButton", [](HWND d) { platform::pressButton(d, IDCANCEL); }, IDCANCEL},
                      EndingRow{"CloseBox", [](HWND d) { SendMessageA(d, WM_CLOSE, 0, 0); }, IDCANCEL},
                      EndingRow{"Escape", [](HWND d) { SendMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL},
                      EndingRow{"Destroyed", [](HWND d) { DestroyWindow(d); }, -1},
                      EndingRow{"Finished", [](HWND d) { SendMessageA(d, kFinish, 9, 0); }, 9}),
    testsupport::RowName{});

TEST(ModalLoop, QuitEndsTheLoopAndIsLeftForTheThreadsOwnLoop) {
  testsupport::ScriptedOperatorScope person;
  person->act(platform::ScriptedOperator::inspect("quit", [](HWND) { PostQuitMessage(3); }));
  // The same -1 as for a destroyed dialog, so a caller cannot tell the two apart by the result.
  EXPECT_EQ(runModal(makeDialog()), -1);
  MSG msg{};
  // The quit must still be queued with its code 3, so that an outer loop would end too. Removing
  // it here also keeps it from later tests on this thread.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(ModalLoop, TheOperatorActsStepByStepWhileOtherWindowsKeepWorking) {
  testsupport::ScriptedOperatorScope person;
  testsupport::ParentWnd other;
  HWND otherButton = other.addChild(WC_BUTTONA, "Other", 77);
  std::vector<std::string> seen;
  person->act(platform::ScriptedOperator::inspect("first", [&](HWND dialog) {
    seen.push_back("first");
    EXPECT_EQ(platform::activeModalDialog(), dialog);
    // Posted, so the click is not handled inside this step but by the loop afterwards.
    PostMessageA(otherButton, BM_CLICK, 0, 0);
  }));
  person->act(platform::ScriptedOperator::inspect("second", [&](HWND) {
    // The parent has recorded one command only if the loop dispatched messages between the two
    // steps.
    seen.push_back(other.commands.size() == 1 ? "second after the click" : "second before the click");
  }));
  person->act(platform::ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(runModal(makeDialog()), IDCANCEL);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second after the click"}));
  EXPECT_EQ(person->stepsLeft(), 0u);
  EXPECT_TRUE(person->failures().empty());
}

TEST(ModalLoop, AScriptWithNoStepLeftCancelsAndSaysSo) {
  testsupport::ScriptedOperatorScope person;
  EXPECT_EQ(runModal(makeDialog("Forgotten")), IDCANCEL);
  ASSERT_EQ(person->failures().size(), 1u);
  // The failure quotes the caption, which tells which dialog had no step.
  EXPECT_NE(person->failures()[0].find("Forgotten"), std::string::npos);
}

TEST(ModalLoop, AStepThatCannotBeDoneIsRecorded) {
  testsupport::ScriptedOperatorScope person;
  person->act(platform::ScriptedOperator::press(IDOK));  // there is no OK button
  person->act(platform::ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(runModal(makeDialog()), IDCANCEL);
  ASSERT_EQ(person->failures().size(), 1u);
  // IDOK is 1, hence the text. The failed step does not stop the script: the next press still
  // cancels the dialog.
  EXPECT_NE(person->failures()[0].find("press 1"), std::string::npos);
}

TEST(ModalLoop, TheOwnerIsDisabledWhileTheDialogRuns) {
  testsupport::ParentWnd owner;
  HWND dialog = makeDialog();
  {
    // Constructing the loop is enough to disable the owner and make the dialog the active one; run
    // is not called. Leaving the block undoes both.
    platform::ModalLoop loop(dialog, owner.m_hWnd);
    EXPECT_FALSE(IsWindowEnabled(owner.m_hWnd));
    EXPECT_EQ(platform::activeModalDialog(), dialog);
  }
  EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
  EXPECT_EQ(platform::activeModalDialog(), nullptr);
  DestroyWindow(dialog);
}

// An operator who only watches: the loop then blocks until a message comes.
class WatchingOperator : public platform::Operator {
 public:
  std::promise<void> idle;
  // The loop may ask more than once, and a second set_value on the promise would throw.
  bool told = false;
  int answerBox(const platform::MessageBoxRequest&) override { return IDOK; }
  bool actOnDialog(HWND) override {
    if (!told) {
      told = true;
      idle.set_value();
    }
    return false;
  }
};

TEST(ModalLoop, EndDialogFromAnotherThreadWakesAWaitingLoop) {
  auto watcher = std::make_shared<WatchingOperator>();
  platform::setOperator(watcher);
  HWND dialog = makeDialog();
  auto idle = watcher->idle.get_future();
  std::thread ender([&] {
    // Ends the dialog either way, so a failure cannot leave the loop waiting.
    EXPECT_EQ(idle.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EndDialog(dialog, 7);
  });
  // The loop runs on the thread that created the dialog, since a window's messages go to that
  // thread's queue.
  const INT_PTR result = runModal(dialog);
  ender.join();
  platform::setOperator(nullptr);
  EXPECT_EQ(result, 7);
}

}  // namespace
