/*
 * Talks to a person through prompts and typed lines. answerBox repeats its question until a line
 * maps to a button the box has or the input ends, while actOnDialog handles one line per call and
 * leaves asking again to the modal loop. Texts stay in the ANSI code page inside; write converts
 * them on the way out. Both hold one lock for the whole exchange, including the wait for the
 * person.
 */
#include "platform/controls/TerminalOperator.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "platform/controls/ControlClasses.h"
#include "platform/controls/ControlInput.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/ModalLoop.h"
#include "platform/controls/OperatorText.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

const char* choicesOf(UINT style) {
  // The mask strips the other style bits, such as the icon, so only the button set decides.
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNO:
      return "(y/n) ";
    case MB_YESNOCANCEL:
      return "(y/n/c) ";
    case MB_ABORTRETRYIGNORE:
      return "(a/r/i) ";
    case MB_RETRYCANCEL:
      return "(r/c) ";
    default:
      return "[Enter] ";
  }
}

std::string lowered(std::string_view text) {
  std::string word;
  for (const char ch : text) {
    // Drops whitespace anywhere, not just at the ends, so " Y es " becomes "yes".
    if (!std::isspace(static_cast<unsigned char>(ch))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
  }
  return word;
}

// The box's answer for a typed word, if the box has that button.
std::optional<int> parseAnswer(UINT style, std::string_view line) {
  const std::string word = lowered(line);
  // A box with OK and Cancel is also prompted with y/n, so "y" must become IDOK there and IDYES
  // elsewhere.
  const bool okCancel = (style & MB_TYPEMASK) == MB_OKCANCEL;
  int answer = 0;
  if (word == "y" || word == "yes") {
    answer = okCancel ? IDOK : IDYES;
  } else if (word == "n" || word == "no") {
    answer = okCancel ? IDCANCEL : IDNO;
  } else if (word == "o" || word == "ok") {
    answer = IDOK;
  } else if (word == "c" || word == "cancel") {
    answer = IDCANCEL;
  } else if (word == "a" || word == "abort") {
    answer = IDABORT;
  } else if (word == "r" || word == "retry") {
    answer = IDRETRY;
  } else if (word == "i" || word == "ignore") {
    answer = IDIGNORE;
  }
  // Zero means no word matched, as with an empty line. The button check then turns away a known
  // word the box has no button for, such as "r" on a yes/no box.
  if (answer == 0 || !boxHasAnswer(style, answer)) {
    return std::nullopt;
  }
  return answer;
}

// The dialog's caption and the texts it shows (its visible static controls).
std::string describeDialog(HWND dialog) {
  std::string text = windowText(dialog) + "\n";
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[16];
    if (GetClassNameA(child, name, sizeof name) > 0 && std::string_view(name) == WC_STATICA &&
        IsWindowVisible(child)) {
      const std::string shown = windowText(child);
      if (!shown.empty()) {
        text += shown + "\n";
      }
    }
  }
  return text;
}

}  // namespace

TerminalOperator::TerminalOperator(int inputFd, int outputFd) : outputFd_(outputFd), reader_(inputFd) {}

void TerminalOperator::write(const std::string& text) { writeAll(outputFd_, toTerminalText(text)); }

int TerminalOperator::answerBox(const MessageBoxRequest& box) {
  // Recursive because the wait below dispatches messages, and a handler may show another box on
  // this thread; a plain mutex would deadlock.
  std::lock_guard lock(mutex_);
  write("\n" + box.caption + "\n" + box.text + "\n");
  const bool onlyOk = (box.style & MB_TYPEMASK) == MB_OK;
  for (;;) {
    write(choicesOf(box.style));
    const auto read = reader_.readLine({});
    // Tested before the status, so the end of input and an overlong line also count as
    // confirmation.
    if (onlyOk) {
      return IDOK;  // shown and confirmed, whatever was typed
    }
    if (read.status == TerminalReader::Status::End || read.status == TerminalReader::Status::Abandoned) {
      write("\n");
      return declinedAnswer(box.style);
    }
    if (read.status == TerminalReader::Status::Line) {
      if (auto answer = parseAnswer(box.style, read.line)) {
        return *answer;
      }
    }
    write("Please answer with one of the letters shown.\n");
  }
}

bool TerminalOperator::actOnDialog(HWND dialog) {
  std::lock_guard lock(mutex_);
  HWND edit = findControlOfClass(dialog, WC_EDITA);
  HWND tree = edit == nullptr ? findControlOfClass(dialog, WC_TREEVIEWA) : nullptr;
  if (edit == nullptr && tree == nullptr) {
    write("\n" + describeDialog(dialog) + "There is nothing to answer with here [Cancel]\n");
    cancelDialog(dialog);
    return true;
  }
  write("\n" + describeDialog(dialog) + "> ");
  // A dispatched message can end the dialog while the person is still typing; this test then stops
  // the wait, and the dialog is not touched again.
  const auto read = reader_.readLine([dialog] { return modalDialogEnded(dialog); });
  switch (read.status) {
    case TerminalReader::Status::Abandoned:
      return true;
    case TerminalReader::Status::TooLong:
      write("The answer is too long.\n");
      return true;
    case TerminalReader::Status::End:
      write("\n");
      cancelDialog(dialog);
      return true;
    case TerminalReader::Status::Line:
      break;
  }
  // Only a truly empty line cancels; one holding spaces is taken as an answer.
  if (read.line.empty()) {
    cancelDialog(dialog);
    return true;
  }
  const std::string answer = fromTerminalText(read.line);
  if (edit != nullptr) {
    typeText(dialog, GetDlgCtrlID(edit), answer);
  } else if (!selectTreeItem(dialog, GetDlgCtrlID(tree), answer)) {
    // The answer is in the ANSI code page by now, which is what write expects.
    write("There is no \"" + answer + "\" here.\n");
    return true;
  }
  if (!pressButton(dialog, IDOK)) {
    write("That answer cannot be taken.\n");
  }
  return true;
}

}  // namespace platform
