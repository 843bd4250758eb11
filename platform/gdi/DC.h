#pragma once

// CDC: a device context object. Output goes to m_hDC, attributes are set on both
// m_hDC and m_hAttribDC (they are one handle unless a derived class splits them).
// The destructor deletes m_hDC; a class that only borrows a context clears the
// handles first. FromHandle answers the object attached to a handle, else a wrapper
// that lives until the context is deleted and never deletes it.
// A context object is used by one thread at a time.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Rect.h"
#include "platform/text/String.h"

class BRISVANE_API CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC();

  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;
  BOOL m_bPrinting = FALSE;

  operator HDC() const { return m_hDC; }  // NOLINT: implicit, as on the platform.
  [[nodiscard]] HDC GetSafeHdc() const { return m_hDC; }
  static CDC* FromHandle(HDC hdc);

  BOOL Attach(HDC hdc);
  HDC Detach();
  BOOL DeleteDC();
  BOOL CreateCompatibleDC(CDC* dc);
  [[nodiscard]] BOOL IsPrinting() const { return m_bPrinting; }

  CBitmap* SelectObject(CBitmap* bitmap);
  CGdiObject* SelectStockObject(int index);
  int SelectClipRgn(CRgn* region);
  int GetClipBox(LPRECT rect) const;

  CPoint SetWindowOrg(int x, int y);
  CPoint SetWindowOrg(POINT point) { return SetWindowOrg(point.x, point.y); }
  [[nodiscard]] CPoint GetWindowOrg() const;
  CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(POINT point) { return SetViewportOrg(point.x, point.y); }
  [[nodiscard]] CPoint GetViewportOrg() const;
  void LPtoDP(LPPOINT points, int count = 1) const;
  void LPtoDP(LPRECT rect) const;
  void DPtoLP(LPPOINT points, int count = 1) const;
  void DPtoLP(LPRECT rect) const;

  COLORREF SetTextColor(COLORREF colour);
  [[nodiscard]] COLORREF GetTextColor() const;
  COLORREF SetBkColor(COLORREF colour);
  [[nodiscard]] COLORREF GetBkColor() const;
  int SetBkMode(int mode);
  [[nodiscard]] int GetBkMode() const;

  // Fills with the colour; like the platform's, it leaves that colour as the
  // background colour.
  void FillSolidRect(LPCRECT rect, COLORREF colour);
  void FillSolidRect(int x, int y, int width, int height, COLORREF colour);
  int DrawText(LPCSTR text, int count, LPRECT rect, UINT format);
  int DrawText(const CString& text, LPRECT rect, UINT format);
  BOOL TextOut(int x, int y, LPCSTR text, int count);
  BOOL TextOut(int x, int y, const CString& text);
  [[nodiscard]] CSize GetTextExtent(LPCSTR text, int count) const;
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop);
};
