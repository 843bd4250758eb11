#include "platform/controls/Button.h"

#include "platform/controls/ControlPaint.h"
#include "platform/controls/ControlState.h"
#include "platform/controls/Notify.h"
#include "platform/gdi/Colour.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

// The face with its caption centred, framed; the default button has a second frame.
void paintButton(HWND hwnd, HDC hdc, const RECT& client) {
  fillRect(hdc, client, GetSysColor(COLOR_BTNFACE));
  frameRect(hdc, client, GetSysColor(COLOR_3DDKSHADOW));
  if (GetWindowLongA(hwnd, GWL_STYLE) & BS_DEFPUSHBUTTON) {
    frameRect(hdc, RECT{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1}, GetSysColor(COLOR_3DDKSHADOW));
  }
  const COLORREF ink = GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  drawText(hdc, storedWindowText(hwnd), client, DT_CENTER | DT_VCENTER | DT_SINGLELINE, ink);
}

}  // namespace

LRESULT buttonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_CLICK:
      if (IsWindowEnabled(hwnd)) {
        SetFocus(hwnd);
        sendCommandToParent(hwnd, BN_CLICKED);
      }
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
      return defaultThenRepaint(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND:
      return eraseHandledByPaint;
    case WM_PAINT:
      paintControl(hwnd, [hwnd](HDC hdc, const RECT& client) { paintButton(hwnd, hdc, client); });
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace platform
