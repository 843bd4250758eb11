#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/controls/DefaultOperator.h"
#include "platform/window/Window.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/ModalLoop.h"
#include "platform/resource/StringTable.h"
#include "platform/sync/UniqueFd.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedOperatorScope.h"

namespace {

using testsupport::PrintTo;

TEST(MessageBoxes, TheOperatorIsShownEachBoxAsItIs) {
  testsupport::ScriptedOperatorScope person;
  person->answer(IDYES);
  // The handle belongs to no window; it only has to reach the operator unchanged.
  const auto owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  EXPECT_EQ(MessageBoxA(owner, "Update the site?", "Select", MB_YESNO | MB_ICONQUESTION), IDYES);
  ASSERT_EQ(person->boxes().size(), 1u);
  const platform::ShownBox box = person->boxes()[0];
  EXPECT_EQ(box.owner, owner);
  EXPECT_EQ(box.text, "Update the site?");
  EXPECT_EQ(box.caption, "Select");
  EXPECT_EQ(box.style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(box.answer, IDYES);
  EXPECT_TRUE(person->failures().empty());
}

struct AnswerRow {
  const char* name;
  UINT style;
  int scripted;
  int returned;
  // False when the box has no button for the scripted answer, in which case a failure must be
  // noted.
  bool fits;
};

class BoxAnswers : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(BoxAnswers, AnAnswerCountsOnlyWhenTheBoxHasItsButton) {
  const AnswerRow& row = GetParam();
  testsupport::ScriptedOperatorScope person;
  person->answer(row.scripted);
  // The failure list is checked as well as the result, because a fallback answer could otherwise
  // pass for a scripted one.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", row.style), row.returned);
  EXPECT_EQ(person->failures().empty(), row.fits);
}

// A misfit gets the box's own fallback: IDOK scripted for a yes/no box returns IDNO, and IDNO
// scripted for an OK/Cancel box returns IDCANCEL. The three-way box falls back to IDNO, not to
// IDCANCEL.
INSTANTIATE_TEST_SUITE_P(Rows, BoxAnswers,
                         ::testing::Values(AnswerRow{"OkBoxOk", MB_OK | MB_ICONEXCLAMATION, IDOK, IDOK, true},
                                           AnswerRow{"OkBoxYes", MB_OK, IDYES, IDOK, false},
                                           AnswerRow{"QuestionNo", MB_YESNO, IDNO, IDNO, true},
                                           AnswerRow{"QuestionOk", MB_YESNO, IDOK, IDNO, false},
                                           AnswerRow{"OkCancelCancel", MB_OKCANCEL, IDCANCEL, IDCANCEL, true},
                                           AnswerRow{"OkCancelNo", MB_OKCANCEL, IDNO, IDCANCEL, false},
                                           AnswerRow{"ThreeWayCancel", MB_YESNOCANCEL, IDCANCEL, IDCANCEL, true},
                                           AnswerRow{"ThreeWayRetry", MB_YESNOCANCEL, IDRETRY, IDNO, false},
                                           AnswerRow{"RetryCancelRetry", MB_RETRYCANCEL, IDRETRY, IDRETRY, true},
                                           AnswerRow{"AbortRetryIgnoreIgnore", MB_ABORTRETRYIGNORE, IDIGNORE, IDIGNORE, true}),
                         testsupport::RowName{});

TEST(MessageBoxes, ABoxNobodyScriptedIsDeclinedAndReported) {
  testsupport::ScriptedOperatorScope person;
  EXPECT_EQ(MessageBoxA(nullptr, "Overwrite?", "caption", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Done.", "caption", MB_OK), IDOK);
  // Even the plain OK box counts as a failure when no answer was queued for it, although IDOK is
  // its only possible result. Both boxes are still recorded as shown.
  ASSERT_EQ(person->failures().size(), 2u);
  EXPECT_NE(person->failures()[0].find("Overwrite?"), std::string::npos);
  EXPECT_EQ(person->boxes().size(), 2u);
}

constexpr platform::StringResource kTitle[] = {{1, "Operator Console"}};
// The same table fills all three places, so the title found does not depend on which one is
// consulted.
const platform::StringTableSet kTables{kTitle, kTitle, kTitle};

TEST(MessageBoxes, AnApplicationBoxHasTheApplicationTitleAndTheModalDialogAsOwner) {
  testsupport::ScriptedOperatorScope person;
  ASSERT_TRUE(platform::registerStringTables(&kTables));
  person->answer(IDOK);
  person->answer(IDOK);
  AfxMessageBox("outside any dialog");
  class Plain : public platform::DialogBehaviour {
    // Returning false leaves every message to the dialog's default handling.
    bool handle(HWND, UINT, WPARAM, LPARAM, LRESULT*) override { return false; }
  };
  HWND dialog = platform::createDialogWindow("dialog", RECT{0, 0, 100, 100}, std::make_shared<Plain>());
  {
    // The loop object exists only within this block. The second box is shown while it is alive and
    // must get the dialog as its owner, whereas the first had none. The block ends before the
    // dialog is destroyed.
    platform::ModalLoop loop(dialog);
    AfxMessageBox("inside the dialog", MB_OK | MB_ICONEXCLAMATION, 0);
  }
  DestroyWindow(dialog);
  // kTables was registered for the whole process, so it is withdrawn before other tests run.
  platform::unregisterStringTables(&kTables);
  const auto boxes = person->boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Operator Console");
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].style, MB_OK);
  EXPECT_EQ(boxes[1].owner, dialog);
  EXPECT_EQ(boxes[1].style, MB_OK | MB_ICONEXCLAMATION);
}

struct DefaultRow {
  const char* name;
  UINT style;
  int answer;
  const char* written;
};

class DefaultAnswers : public ::testing::TestWithParam<DefaultRow> {};

TEST_P(DefaultAnswers, NobodyAttendingAnswersTheCautiousWayAndSaysSo) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  platform::UniqueFd readEnd(ends[0]);
  platform::UniqueFd writeEnd(ends[1]);
  // The operator writes into a pipe, which lets the test read back exactly what was printed. The
  // line is short enough to wait in the pipe until it is read below.
  platform::setOperator(std::make_shared<platform::DefaultOperator>(writeEnd.get()));
  const int answer = MessageBoxA(nullptr, "The folder is missing.", "Brisvane", GetParam().style);
  // Removed before its descriptor is closed, so no later box can write to it.
  platform::setOperator(nullptr);
  EXPECT_EQ(answer, GetParam().answer);
  // The read loop ends only when read returns 0, which needs the write end closed. Left open, the
  // last read would block forever.
  writeEnd.reset();
  std::string written;
  char buffer[256];
  for (ssize_t got; (got = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;) {
    written.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(written, GetParam().written);
}

// The line has the form caption, text and chosen button in brackets. Where a choice exists the
// answer is the one that declines: No for both kinds of yes/no box and Cancel for OK/Cancel.
INSTANTIATE_TEST_SUITE_P(
    Rows, DefaultAnswers,
    ::testing::Values(DefaultRow{"Ok", MB_OK, IDOK, "Brisvane: The folder is missing. [OK]\n"},
                      DefaultRow{"Question", MB_YESNO | MB_ICONQUESTION, IDNO, "Brisvane: The folder is missing. [No]\n"},
                      DefaultRow{"ThreeWay", MB_YESNOCANCEL, IDNO, "Brisvane: The folder is missing. [No]\n"},
                      DefaultRow{"OkCancel", MB_OKCANCEL, IDCANCEL, "Brisvane: The folder is missing. [Cancel]\n"}),
    testsupport::RowName{});

TEST(MessageBoxes, WithoutAnOperatorSetTheDefaultOneAnswers) {
  // Setting null does not leave the process without an operator: currentOperator must then supply
  // a DefaultOperator. The cast would give null for any unrelated type.
  platform::setOperator(nullptr);
  EXPECT_NE(dynamic_cast<platform::DefaultOperator*>(platform::currentOperator().get()), nullptr);
}

}  // namespace
