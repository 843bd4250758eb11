#pragma once

// CGdiObject and the kinds of it the library uses: CBitmap and CRgn. An object owns
// its handle: the destructor deletes it (a bitmap still selected into a context
// stays, as DeleteObject says). FromHandle answers the object attached to a handle,
// else a wrapper that lives until the handle is deleted and never deletes it.
// Objects are used by one thread at a time.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"

class CDC;

class BRISVANE_API CGdiObject {
 public:
  CGdiObject() = default;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  virtual ~CGdiObject();

  HGDIOBJ m_hObject = nullptr;

  operator HGDIOBJ() const { return m_hObject; }  // NOLINT: implicit, as on the platform.
  [[nodiscard]] HGDIOBJ GetSafeHandle() const { return m_hObject; }

  static CGdiObject* FromHandle(HGDIOBJ handle);
  BOOL Attach(HGDIOBJ handle);
  HGDIOBJ Detach();
  BOOL DeleteObject();
};

class BRISVANE_API CBitmap : public CGdiObject {
 public:
  static CBitmap* FromHandle(HBITMAP handle);
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }  // NOLINT
};

class BRISVANE_API CRgn : public CGdiObject {
 public:
  static CRgn* FromHandle(HRGN handle);
  BOOL CreateRectRgn(int left, int top, int right, int bottom);
  BOOL CreateRectRgnIndirect(LPCRECT rect);
  BOOL SetRectRgn(int left, int top, int right, int bottom);
  BOOL SetRectRgn(LPCRECT rect);
  int OffsetRgn(int dx, int dy);
  int GetRgnBox(LPRECT rect) const;
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }  // NOLINT
};
