#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/Edit.h"
#include "platform/controls/ControlInput.h"
#include "tests/controls/ControlTesting.h"
#include "tests/support/CodePageScope.h"
#include "tests/support/RowName.h"

using testsupport::Command;
using testsupport::ParentWnd;

namespace {

using testsupport::PrintTo;

constexpr int kEditId = 14148;

class EditControl : public ::testing::Test {
 protected:
  ParentWnd parent;
  // Must stay declared after parent: members are initialised in order, and this one calls into the
  // parent.
  HWND edit = parent.addChild(WC_EDITA, "", kEditId);
};

TEST_F(EditControl, SettingTheTextTellsTheParentEvenWhenItStaysTheSame) {
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(SetWindowTextA(edit, "C:\\data"));
  ASSERT_TRUE(SetWindowTextA(edit, "C:\\data"));
  EXPECT_EQ(parent.commandsWithCode(EN_CHANGE),
            (std::vector<Command>{{kEditId, EN_CHANGE, edit}, {kEditId, EN_CHANGE, edit}}));
  EXPECT_EQ(platform::windowText(edit), "C:\\data");
}

TEST_F(EditControl, TheNotificationCarriesTheIdGivenAfterCreation) {
  // Created with id 0 and renamed afterwards, so an id remembered from creation would show up as 0
  // in the notification.
  HWND unnamed = parent.addChild(WC_EDITA, "", 0);
  SetWindowLongA(unnamed, GWL_ID, 321);
  EXPECT_EQ(GetDlgItem(parent.m_hWnd, 321), unnamed);
  SendMessageA(unnamed, WM_CHAR, 'x', 1);
  ASSERT_EQ(parent.commandsWithCode(EN_CHANGE).size(), 1u);
  EXPECT_EQ(parent.commandsWithCode(EN_CHANGE).front().id, 321);
}

TEST_F(EditControl, TheParentSeesTheNewTextInsideItsNotification) {
  std::vector<std::string> seen;
  // Reads the text while the notification is running. Seeing "a" and then "ab" shows that each
  // character is stored before the parent is told.
  parent.onCommand = [&](const Command& c) {
    if (c.code == EN_CHANGE) seen.push_back(platform::windowText(c.from));
  };
  platform::typeCharacters(parent.m_hWnd, kEditId, "ab");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab"}));
}

TEST_F(EditControl, FocusIsReportedToTheParent) {
  SetFocus(edit);
  EXPECT_EQ(GetFocus(), edit);
  // Giving the focus to no window is enough to make the edit box report its loss.
  SetFocus(nullptr);
  EXPECT_EQ(parent.commandsWithCode(EN_SETFOCUS).size(), 1u);
  EXPECT_EQ(parent.commandsWithCode(EN_KILLFOCUS).size(), 1u);
}

TEST_F(EditControl, FontIsKeptForTheControl) {
  // No font is created here; the test only checks that the same handle value comes back.
  const auto font = reinterpret_cast<HFONT>(static_cast<std::uintptr_t>(0x5150));
  SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(TRUE, 0));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)), font);
}

// Typing: the text set first, a selection made, then keystrokes (each byte a
// WM_CHAR, '\b' backspace) or one replacement.
struct TypingRow {
  const char* name;
  const char* initial;
  int selStart;
  // An end of -1 selects through to the end of the text.
  int selEnd;
  const char* keys;
  const char* expected;
  std::size_t changes;  // EN_CHANGE after the setup
};

class EditTyping : public EditControl, public ::testing::WithParamInterface<TypingRow> {};

TEST_P(EditTyping, KeysChangeTheTextAtTheSelection) {
  const TypingRow& row = GetParam();
  SetWindowTextA(edit, row.initial);
  SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(row.selStart), row.selEnd);
  // Setting the initial text has already sent an EN_CHANGE. Clearing here makes row.changes count
  // the keystrokes alone.
  parent.commands.clear();
  for (const char* key = row.keys; *key != '\0'; ++key) {
    // The cast keeps a byte above 0x7F from being sign-extended into a huge WPARAM where char is
    // signed.
    SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*key), 1);
  }
  EXPECT_EQ(platform::windowText(edit), row.expected);
  EXPECT_EQ(parent.commandsWithCode(EN_CHANGE).size(), row.changes);
}

// Every key that alters the text counts as one change, so typing two characters gives 2. Backspace
// over the selection 1 to 3 of "abcd" removes "bc" in a single change. Keys that leave the text
// alone give 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, EditTyping,
    ::testing::Values(TypingRow{"AppendAtTheEnd", "C:", 2, 2, "\\x", "C:\\x", 2},
                      TypingRow{"InsertAtTheStartAfterSetText", "bc", 0, 0, "a", "abc", 1},
                      TypingRow{"ReplaceAllSelected", "old", 0, -1, "n", "n", 1},
                      TypingRow{"BackspaceRemovesTheCharacterBefore", "abc", 3, 3, "\b", "ab", 1},
                      TypingRow{"BackspaceRemovesTheSelection", "abcd", 1, 3, "\b", "ad", 1},
                      TypingRow{"BackspaceAtTheStartChangesNothing", "abc", 0, 0, "\b", "abc", 0},
                      TypingRow{"ControlCharactersAreNotText", "abc", 3, 3, "\t\r", "abc", 0}),
    testsupport::RowName{});

TEST_F(EditControl, BackspaceTakesAWholeDoubleByteCharacter) {
  testsupport::CodePageScope gbk(936);
  SetWindowTextA(edit, "a\xC4\xBF");  // "a" and one double-byte character
  // Positions count bytes: one for "a" and two for the double-byte character put the caret at 3. A
  // single backspace must remove both bytes, or half a character would remain.
  SendMessageA(edit, EM_SETSEL, 3, 3);
  SendMessageA(edit, WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(platform::windowText(edit), "a");
}

TEST_F(EditControl, ReplacingTheSelectionIsOneChange) {
  SetWindowTextA(edit, "C:\\old\\path");
  parent.commands.clear();
  ASSERT_TRUE(platform::typeText(parent.m_hWnd, kEditId, "D:\\new"));
  EXPECT_EQ(platform::windowText(edit), "D:\\new");
  EXPECT_EQ(parent.commandsWithCode(EN_CHANGE).size(), 1u);
  // Starting at 99 shows that the control really wrote both values. The new text has 6 characters,
  // and the empty selection sits after the last one.
  DWORD start = 99;
  DWORD end = 99;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 6u);
  EXPECT_EQ(end, 6u);
}

TEST_F(EditControl, TypedTextIsHeldToTheLimit) {
  SendMessageA(edit, EM_SETLIMITTEXT, 4, 0);
  EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 4);
  // With room for 4, only "C:\a" of the typed text is kept, and the parent gets one EN_MAXTEXT.
  // The 'z' sent next finds the box full, so the EN_CHANGE count stays at 1.
  platform::typeText(parent.m_hWnd, kEditId, "C:\\abcdef");
  EXPECT_EQ(platform::windowText(edit), "C:\\a");
  EXPECT_EQ(parent.commandsWithCode(EN_MAXTEXT).size(), 1u);
  SendMessageA(edit, WM_CHAR, 'z', 1);
  EXPECT_EQ(platform::windowText(edit), "C:\\a");
  EXPECT_EQ(parent.commandsWithCode(EN_CHANGE).size(), 1u);
}

TEST_F(EditControl, TheDefaultLimitStopsAnEndlessTyping) {
  // Longer than the default limit, so the text must stop at 32767 characters.
  const std::string flood(40000, 'x');
  platform::typeText(parent.m_hWnd, kEditId, flood);
  EXPECT_EQ(GetWindowTextLengthA(edit), 32767);
}

// Covers three refusals in turn: a disabled box, a hidden one and an id that no child has. None
// may alter the text or notify the parent.
TEST_F(EditControl, OperatorsCannotTypeIntoAHiddenOrDisabledBox) {
  EnableWindow(edit, FALSE);
  EXPECT_FALSE(platform::typeText(parent.m_hWnd, kEditId, "x"));
  EnableWindow(edit, TRUE);
  ShowWindow(edit, SW_HIDE);
  EXPECT_FALSE(platform::typeCharacters(parent.m_hWnd, kEditId, "x"));
  EXPECT_FALSE(platform::typeText(parent.m_hWnd, 999, "x"));
  EXPECT_EQ(platform::windowText(edit), "");
  EXPECT_TRUE(parent.commands.empty());
}

}  // namespace
