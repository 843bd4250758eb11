#pragma once

// The painting calls, for the POSIX backend: each window keeps its picture
// (platform/window/Paint.h says how it is painted).

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

BRISVANE_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BRISVANE_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
BRISVANE_API HDC GetDC(HWND hwnd);
BRISVANE_API int ReleaseDC(HWND hwnd, HDC hdc);
