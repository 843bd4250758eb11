#pragma once

// Painting: each window keeps its picture.
//
// A top-level window owns a picture the size of its client area; a child window
// draws into its top-level window's picture at its place, inside its parent's
// client area. A window's contexts never draw over its visible children (they paint
// their own places), and a hidden child draws nowhere.
//
// BeginPaint takes the window's update area (InvalidateRect, RedrawWindow) and
// clears it; when the invalidation asked for erasing, it first sends WM_ERASEBKGND
// with the new context, and fErase tells whether the background still needs it (the
// handler answered 0). Its context draws only inside the update area; EndPaint
// deletes it. GetDC's context draws anywhere in the window; ReleaseDC deletes it.
// DefWindowProcA erases with the class's background colour when that is a system
// colour index + 1 (as (HBRUSH)(COLOR_WINDOW + 1)), and paints nothing else.
//
// On the thread that owns the window; WM_ERASEBKGND's handler runs inside BeginPaint.

#include "platform/Api.h"
#include "platform/WinTypes.h"

// PAINTSTRUCT, BeginPaint, EndPaint, GetDC and ReleaseDC: the system's on Windows.
#if !defined(_WIN32)
#include "platform/posix/window/Paint.h"
#endif
