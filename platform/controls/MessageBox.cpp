/*
 * Passes message boxes to the process's operator and makes sure the caller gets one of the box's
 * own buttons back. The low bits of the style choose both the possible answers and the answer used
 * when the operator's reply is not among them.
 */
#include "platform/controls/MessageBox.h"

#include <algorithm>
#include <cerrno>

#include "platform/controls/ModalLoop.h"
#include "platform/controls/Operator.h"
#include "platform/text/String.h"

namespace platform {

namespace {

constexpr int kOk[] = {IDOK};
constexpr int kOkCancel[] = {IDOK, IDCANCEL};
constexpr int kAbortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
constexpr int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
constexpr int kYesNo[] = {IDYES, IDNO};
constexpr int kRetryCancel[] = {IDRETRY, IDCANCEL};

CString applicationTitle() {
  constexpr UINT kApplicationTitle = 1;
  CString title;
  if (!title.LoadString(kApplicationTitle) || title.IsEmpty()) {
    // Used when the string resource is absent or empty; glibc supplies the program's name without
    // its directory.
    title = program_invocation_short_name;
  }
  return title;
}

}  // namespace

std::span<const int> boxAnswers(UINT style) {
  // The mask removes the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 0x04.
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return kOkCancel;
    case MB_ABORTRETRYIGNORE:
      return kAbortRetryIgnore;
    case MB_YESNOCANCEL:
      return kYesNoCancel;
    case MB_YESNO:
      return kYesNo;
    case MB_RETRYCANCEL:
      return kRetryCancel;
    // Covers MB_OK and any button value not listed above.
    default:
      return kOk;
  }
}

// Must return a member of boxAnswers for the same style, since MessageBoxA hands it to the caller
// unchecked.
int declinedAnswer(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

bool boxHasAnswer(UINT style, int answer) {
  const auto answers = boxAnswers(style);
  return std::find(answers.begin(), answers.end(), answer) != answers.end();
}

}  // namespace platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const platform::MessageBoxRequest box{owner, text ? text : "", caption ? caption : "Error", type};
  const int answer = platform::currentOperator()->answerBox(box);
  // For example, IDCANCEL given to a Yes/No box becomes IDNO, so callers need not expect a button
  // they did not offer.
  return platform::boxHasAnswer(type, answer) ? answer : platform::declinedAnswer(type);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  const CString caption = platform::applicationTitle();
  return MessageBoxA(platform::activeModalDialog(), text, caption, type);
}
