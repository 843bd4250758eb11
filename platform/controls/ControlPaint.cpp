#include "platform/controls/ControlPaint.h"

#include "platform/window/Paint.h"
#include "platform/window/Window.h"

namespace platform {

void paintControl(HWND hwnd, const std::function<void(HDC, const RECT&)>& draw) {
  PAINTSTRUCT paint{};
  HDC hdc = BeginPaint(hwnd, &paint);
  if (hdc == nullptr) {
    ValidateRect(hwnd, nullptr);
    return;
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  draw(hdc, client);
  EndPaint(hwnd, &paint);
}

void fillRect(HDC hdc, const RECT& rect, COLORREF colour) {
  const COLORREF previous = SetBkColor(hdc, colour);
  ExtTextOutA(hdc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  SetBkColor(hdc, previous);
}

void frameRect(HDC hdc, const RECT& r, COLORREF colour) {
  fillRect(hdc, RECT{r.left, r.top, r.right, r.top + 1}, colour);
  fillRect(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
  fillRect(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
  fillRect(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

void drawText(HDC hdc, std::string_view text, RECT rect, UINT format, COLORREF colour) {
  const int mode = SetBkMode(hdc, TRANSPARENT);
  const COLORREF previous = SetTextColor(hdc, colour);
  DrawTextA(hdc, text.data(), static_cast<int>(text.size()), &rect, format);
  SetTextColor(hdc, previous);
  SetBkMode(hdc, mode);
}

void repaintControl(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

LRESULT defaultThenRepaint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
  repaintControl(hwnd);
  return result;
}

}  // namespace platform
