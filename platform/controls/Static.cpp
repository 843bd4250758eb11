#include "platform/controls/Static.h"

#include "platform/controls/ControlPaint.h"
#include "platform/controls/ControlState.h"
#include "platform/gdi/Colour.h"

namespace platform {

LRESULT staticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      return defaultThenRepaint(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND:
      return eraseHandledByPaint;
    case WM_PAINT:
      paintControl(hwnd, [hwnd](HDC hdc, const RECT& client) {
        fillRect(hdc, client, GetSysColor(COLOR_BTNFACE));
        drawText(hdc, storedWindowText(hwnd), client, DT_LEFT | DT_TOP, GetSysColor(COLOR_WINDOWTEXT));
      });
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace platform
