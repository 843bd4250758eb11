#pragma once

// The drawing calls: device contexts over 32-bit pixel surfaces, compatible memory
// contexts and bitmaps, rectangular clip regions, window and viewport origins, solid
// fills, text in the built-in font (Font.h) and BitBlt.
//
// Coordinates. Drawing calls take logical coordinates; a point's device position is
// logical - window origin + viewport origin. Clip regions (SelectClipRgn) and the
// area a context may draw in are in device coordinates, so moving an origin never
// moves them. GetClipBox answers in logical coordinates.
//
// A context is used by one thread at a time; contexts of different threads may draw
// at once, also onto one window's picture. Handles are checked: a call on a handle
// that is not (or no longer) a context or object of the right kind fails.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Colour.h"

using HGDIOBJ = void*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HRGN__;
using HRGN = HRGN__*;
using LPSIZE = SIZE*;

// SetBkMode
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Region kinds, as GetClipBox, SelectClipRgn and GetRgnBox answer.
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// ExtTextOutA
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

// DrawTextA
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// BitBlt raster operations.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// GetStockObject
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Memory contexts. A new one has a stock 1 x 1 bitmap selected; a bitmap is
// selected into at most one context at a time. A bitmap is created white.
BRISVANE_API HDC CreateCompatibleDC(HDC hdc);
BRISVANE_API BOOL DeleteDC(HDC hdc);
BRISVANE_API HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// Selects a bitmap (memory contexts only), a region (as SelectClipRgn; answers the
// region kind) or the font; returns what was selected before, null on failure.
BRISVANE_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// A bitmap still selected into a context is not deleted (FALSE); stock objects stay.
BRISVANE_API BOOL DeleteObject(HGDIOBJ object);
BRISVANE_API HGDIOBJ GetStockObject(int index);

// Regions.
BRISVANE_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
BRISVANE_API HRGN CreateRectRgnIndirect(const RECT* rect);
BRISVANE_API BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
BRISVANE_API int OffsetRgn(HRGN region, int dx, int dy);
BRISVANE_API int GetRgnBox(HRGN region, LPRECT rect);
// Copies the region as the context's clip (null: no clip of its own any more).
BRISVANE_API int SelectClipRgn(HDC hdc, HRGN region);
// The bounding box of where the context can draw now, in logical coordinates.
BRISVANE_API int GetClipBox(HDC hdc, LPRECT rect);

// Origins and conversions.
BRISVANE_API BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BRISVANE_API BOOL GetWindowOrgEx(HDC hdc, LPPOINT origin);
BRISVANE_API BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BRISVANE_API BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin);
BRISVANE_API BOOL LPtoDP(HDC hdc, LPPOINT points, int count);
BRISVANE_API BOOL DPtoLP(HDC hdc, LPPOINT points, int count);

// Attributes; each setter answers the previous value (CLR_INVALID or 0 on failure).
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
BRISVANE_API COLORREF SetTextColor(HDC hdc, COLORREF colour);
BRISVANE_API COLORREF GetTextColor(HDC hdc);
BRISVANE_API COLORREF SetBkColor(HDC hdc, COLORREF colour);
BRISVANE_API COLORREF GetBkColor(HDC hdc);
BRISVANE_API int SetBkMode(HDC hdc, int mode);
BRISVANE_API int GetBkMode(HDC hdc);

// Output.
// ETO_OPAQUE fills rect with the background colour first; ETO_CLIPPED keeps the
// text inside rect. The text's cells start at (x, y); in OPAQUE mode they are
// filled with the background colour under the glyphs. Per-character advances are
// not supported (dx must be null).
BRISVANE_API BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                              const int* dx);
BRISVANE_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
// Lines broken at "\n" (one line with DT_SINGLELINE), placed in rect as the format
// says and clipped to it unless DT_NOCLIP; DT_CALCRECT only measures, setting
// rect's right and bottom. A count of -1 means up to the NUL. Returns the height.
BRISVANE_API int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);
BRISVANE_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size);
// Copies width x height pixels from the source context at (sx, sy) to the target
// at (x, y), inside the target's clip; pixels outside the source's picture are left
// as they were. SRCCOPY, BLACKNESS and WHITENESS (no source needed).
BRISVANE_API BOOL BitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
