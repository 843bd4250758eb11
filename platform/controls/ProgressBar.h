#pragma once

// The progress bar control (msctls_progress32): a range, a position held inside it
// and a step, drawn as a framed face with the done part filled from the left.
//
// PBM_SETRANGE takes the bounds as the low and high words of lParam, PBM_SETRANGE32
// as wParam and lParam; both answer the previous bounds as MAKELONG(low, high) and
// keep the position inside the new range. PBM_SETPOS, PBM_DELTAPOS and PBM_STEPIT
// answer the previous position; a step past the upper bound starts again from the
// lower one. A range whose bounds are equal or reversed draws no bar. Changes
// repaint the control.
//
// Used on the thread that owns the control.

#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

inline constexpr DWORD PBS_SMOOTH = 0x01;

inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
inline constexpr UINT PBM_SETBKCOLOR = 0x2001;

// The colour a control uses when none has been set.
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

struct PBRANGE {
  int iLow;
  int iHigh;
};

namespace platform {

LRESULT progressBarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
