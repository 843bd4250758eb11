#pragma once

// What the built-in controls draw themselves with: a paint cycle and a few shapes,
// in the system colours. On the thread that owns the control.

#include <functional>
#include <string_view>

#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"

namespace platform {

// Runs `draw` between BeginPaint and EndPaint with the context and the client
// rectangle; the control's erase is part of its painting, so WM_ERASEBKGND is
// answered by eraseHandledByPaint.
void paintControl(HWND hwnd, const std::function<void(HDC, const RECT&)>& draw);
inline constexpr LRESULT eraseHandledByPaint = 1;

void fillRect(HDC hdc, const RECT& rect, COLORREF colour);
// A one-pixel frame just inside the rectangle.
void frameRect(HDC hdc, const RECT& rect, COLORREF colour);
// Text in the built-in font with a transparent background.
void drawText(HDC hdc, std::string_view text, RECT rect, UINT format, COLORREF colour);

// Asks for the control to be painted again, in full.
void repaintControl(HWND hwnd);

// The default procedure's answer to a message that changes what the control shows
// (its text, its enabled state), and a repaint.
LRESULT defaultThenRepaint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
