#pragma once

// The dialog class ("#32770"): top-level windows that hold controls and run in a
// modal loop (ModalLoop.h). What a particular dialog does is its behaviour, given
// at creation; what the behaviour leaves is handled as dialogs do: a click on
// IDCANCEL ends the dialog with IDCANCEL, and WM_CLOSE (the close box) and Escape
// (WM_KEYDOWN VK_ESCAPE) send the dialog that click.
//
// A dialog is used on the thread that creates it; its behaviour runs there, inside
// whatever call delivers the message.

#include <memory>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

inline constexpr WPARAM VK_ESCAPE = 0x1B;

namespace platform {

class BRISVANE_API DialogBehaviour {
 public:
  DialogBehaviour() = default;
  DialogBehaviour(const DialogBehaviour&) = delete;
  DialogBehaviour& operator=(const DialogBehaviour&) = delete;
  virtual ~DialogBehaviour() = default;

  // Returns true with *result set when it has handled the message; false leaves it
  // to the dialog class.
  virtual bool handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
};

// Creates a visible top-level dialog window of the dialog class at rect (screen
// coordinates). The behaviour sees every message from WM_NCCREATE on and lives as
// long as the window. Null when the window cannot be made.
[[nodiscard]] BRISVANE_API HWND createDialogWindow(const char* caption, const RECT& rect,
                                                   std::shared_ptr<DialogBehaviour> behaviour);

LRESULT dialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
