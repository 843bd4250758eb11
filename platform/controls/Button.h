#pragma once

// The BUTTON control: a push button. BM_CLICK, when the button is enabled, gives it
// the focus and sends BN_CLICKED to its parent as WM_COMMAND(MAKEWPARAM(id,
// BN_CLICKED), button); a disabled button ignores the click.
//
// Used on the thread that owns the button; the parent's handler runs inside.

#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;

inline constexpr UINT BM_CLICK = 0x00F5;

inline constexpr WORD BN_CLICKED = 0;

namespace platform {

LRESULT buttonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
