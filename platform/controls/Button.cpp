/*
 * Turns BM_CLICK on an enabled window into a focus change followed by BN_CLICKED to its parent,
 * and leaves other messages to the default procedure.
 */
#include "platform/controls/Button.h"

#include "platform/controls/Notify.h"
#include "platform/window/Window.h"

namespace platform {

LRESULT buttonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == BM_CLICK) {
    if (IsWindowEnabled(hwnd)) {
      SetFocus(hwnd);
      sendCommandToParent(hwnd, BN_CLICKED);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace platform
