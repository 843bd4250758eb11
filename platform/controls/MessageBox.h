#pragma once

// Message boxes. A box is put to the process's operator (Operator.h), who answers
// with one of the box's buttons; the call returns when it is answered. Both calls
// may be made on any thread; the operator may pump the calling thread's messages
// while the box waits, so window procedures of that thread can run inside.

#include <span>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

// Buttons.
inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_OKCANCEL = 0x01;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x02;
inline constexpr UINT MB_YESNOCANCEL = 0x03;
inline constexpr UINT MB_YESNO = 0x04;
inline constexpr UINT MB_RETRYCANCEL = 0x05;
inline constexpr UINT MB_TYPEMASK = 0x0F;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;

// Shows text under caption (null: "Error") with the buttons and icon of type; returns
// the button pressed.
BRISVANE_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// A box of the application: its caption is the application title (string resource
// 1, else the program's name) and its owner the calling thread's innermost modal
// dialog, if any. The help id is not used.
BRISVANE_API int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);

namespace platform {

// The results a box of that style can give, in the order of its buttons.
[[nodiscard]] BRISVANE_API std::span<const int> boxAnswers(UINT style);
// The answer of someone who declines: OK for a box with only OK, No for a question,
// else Cancel (Abort for abort/retry/ignore).
[[nodiscard]] BRISVANE_API int declinedAnswer(UINT style);
[[nodiscard]] BRISVANE_API bool boxHasAnswer(UINT style, int answer);

}  // namespace platform
