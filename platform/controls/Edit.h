#pragma once

// The EDIT control: one line of text with a selection.
//
// Its text changes by WM_SETTEXT (the caret goes to the start), by typing
// (WM_CHAR: a byte replaces the selection, backspace removes the selection or the
// character before the caret) and by EM_REPLACESEL. Each change sends EN_CHANGE
// to the parent as WM_COMMAND(MAKEWPARAM(id, EN_CHANGE), edit), on the calling
// thread and before the call returns; WM_SETTEXT sends it even when the text stays
// the same. Typed text is held to the limit (EM_SETLIMITTEXT, 32767 bytes by
// default); what does not fit is dropped and EN_MAXTEXT is sent. Positions count
// bytes and never split a character of the active code page.
//
// Used on the thread that owns the control; the parent's handlers run inside.

#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;

inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_SETLIMITTEXT = 0x00C5;
inline constexpr UINT EM_LIMITTEXT = EM_SETLIMITTEXT;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;

inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_MAXTEXT = 0x0501;

inline constexpr WPARAM VK_BACK = 0x08;

namespace platform {

LRESULT editProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
