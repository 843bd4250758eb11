/*
 * Wraps device context handles in objects and passes the work on to the global functions of the
 * same names. A shared map ties handles to objects: Attach enters an object, Detach takes it out,
 * and FromHandle asks the map before a wrapper is made. Drawing goes to m_hDC, attributes are read
 * from m_hAttribDC, and most setters reach both through setOnBoth. The destructor and DeleteDC go
 * through Detach, so the object and the map let go of a handle before it is deleted.
 */
#include "platform/gdi/DC.h"

#include "platform/gdi/Wrappers.h"

namespace {

// A function-local static, so the map is built on first use and its construction is thread-safe.
platform::gdi::WrapperMap<CDC>& contexts() {
  static platform::gdi::WrapperMap<CDC> map;
  return map;
}

// An attribute is set on the output context and on the attribute context, once when
// they are one; the answer is the attribute context's previous value.
template <typename R, typename Set>
R setOnBoth(HDC output, HDC attributes, R failed, Set set) {
  // With both handles null nothing is called and the failure value comes back; with only an output
  // context, its previous value is the answer.
  R previous = failed;
  if (output != attributes) {
    previous = set(output);
  }
  if (attributes != nullptr) {
    previous = set(attributes);
  }
  return previous;
}

}  // namespace

namespace platform::gdi {

// Lets code outside this file drop a handle's entry, since the map itself is reachable only here.
void forgetContextWrapper(const void* handle) { contexts().forget(handle); }

}  // namespace platform::gdi

CDC::~CDC() {
  // Only m_hDC is deleted; a class that splits the handles must look after its own m_hAttribDC,
  // which Detach merely clears.
  if (m_hDC != nullptr) {
    ::DeleteDC(Detach());
  }
}

CDC* CDC::FromHandle(HDC hdc) {
  if (hdc == nullptr) {
    return nullptr;
  }
  return contexts().fromHandle(hdc, [hdc] {
    // The handles are set directly, because Attach would call back into the map while it is still
    // answering this lookup.
    auto wrapper = std::make_unique<CDC>();
    wrapper->m_hDC = wrapper->m_hAttribDC = hdc;
    return wrapper;
  });
}

BOOL CDC::Attach(HDC hdc) {
  // An object that already holds a context refuses a second one, which would otherwise lose the
  // first handle undeleted.
  if (hdc == nullptr || m_hDC != nullptr) {
    return FALSE;
  }
  m_hDC = m_hAttribDC = hdc;
  contexts().attach(hdc, this);
  return TRUE;
}

// Hands ownership of the context to the caller; an empty object gives null.
HDC CDC::Detach() {
  HDC hdc = m_hDC;
  if (hdc != nullptr) {
    contexts().detach(hdc, this);
  }
  m_hDC = m_hAttribDC = nullptr;
  return hdc;
}

BOOL CDC::DeleteDC() {
  // A second call returns FALSE, because the first left the object empty.
  if (m_hDC == nullptr) {
    return FALSE;
  }
  return ::DeleteDC(Detach());
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  HDC hdc = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  if (hdc == nullptr) {
    return FALSE;
  }
  // Attach fails when this object already holds a context; the new one is then deleted so that it
  // does not leak, and the old one stays attached.
  if (!Attach(hdc)) {
    ::DeleteDC(hdc);
    return FALSE;
  }
  return TRUE;
}

// The answer wraps the bitmap that was selected before, which callers keep in order to select it
// back.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  if (bitmap == nullptr) {
    return nullptr;
  }
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->m_hObject)));
}

CGdiObject* CDC::SelectStockObject(int index) {
  HGDIOBJ stock = ::GetStockObject(index);
  return stock ? CGdiObject::FromHandle(::SelectObject(m_hDC, stock)) : nullptr;
}

// A null region is passed on as a null handle, which on the platform removes the clip region.
int CDC::SelectClipRgn(CRgn* region) {
  return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(region->m_hObject) : nullptr);
}

int CDC::GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

CPoint CDC::SetWindowOrg(int x, int y) {
  return setOnBoth(m_hDC, m_hAttribDC, CPoint(), [&](HDC hdc) {
    POINT previous{};
    ::SetWindowOrgEx(hdc, x, y, &previous);
    return CPoint(previous);
  });
}

CPoint CDC::GetWindowOrg() const {
  POINT origin{};
  ::GetWindowOrgEx(m_hAttribDC, &origin);
  return origin;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  return setOnBoth(m_hDC, m_hAttribDC, CPoint(), [&](HDC hdc) {
    POINT previous{};
    ::SetViewportOrgEx(hdc, x, y, &previous);
    return CPoint(previous);
  });
}

CPoint CDC::GetViewportOrg() const {
  POINT origin{};
  ::GetViewportOrgEx(m_hAttribDC, &origin);
  return origin;
}

void CDC::LPtoDP(LPPOINT points, int count) const { ::LPtoDP(m_hAttribDC, points, count); }
// A RECT is four consecutive LONGs, so it is converted in place as two points, (left, top) and
// (right, bottom).
void CDC::LPtoDP(LPRECT rect) const { ::LPtoDP(m_hAttribDC, reinterpret_cast<LPPOINT>(rect), 2); }
void CDC::DPtoLP(LPPOINT points, int count) const { ::DPtoLP(m_hAttribDC, points, count); }
void CDC::DPtoLP(LPRECT rect) const { ::DPtoLP(m_hAttribDC, reinterpret_cast<LPPOINT>(rect), 2); }

COLORREF CDC::SetTextColor(COLORREF colour) {
  return setOnBoth(m_hDC, m_hAttribDC, CLR_INVALID, [&](HDC hdc) { return ::SetTextColor(hdc, colour); });
}

COLORREF CDC::GetTextColor() const { return ::GetTextColor(m_hAttribDC); }

COLORREF CDC::SetBkColor(COLORREF colour) {
  return setOnBoth(m_hDC, m_hAttribDC, CLR_INVALID, [&](HDC hdc) { return ::SetBkColor(hdc, colour); });
}

COLORREF CDC::GetBkColor() const { return ::GetBkColor(m_hAttribDC); }

int CDC::SetBkMode(int mode) {
  return setOnBoth(m_hDC, m_hAttribDC, 0, [&](HDC hdc) { return ::SetBkMode(hdc, mode); });
}

int CDC::GetBkMode() const { return ::GetBkMode(m_hAttribDC); }

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  ::SetBkColor(m_hDC, colour);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF colour) {
  // Right and bottom are exclusive: x 10 with width 5 fills columns 10 to 14.
  const RECT rect{x, y, x + width, y + height};
  FillSolidRect(&rect, colour);
}

int CDC::DrawText(LPCSTR text, int count, LPRECT rect, UINT format) {
  return ::DrawTextA(m_hDC, text, count, rect, format);
}

int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
  return DrawText(text.GetString(), text.GetLength(), rect, format);
}

BOOL CDC::TextOut(int x, int y, LPCSTR text, int count) { return ::TextOutA(m_hDC, x, y, text, count); }

BOOL CDC::TextOut(int x, int y, const CString& text) { return TextOut(x, y, text.GetString(), text.GetLength()); }

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
  // Starts at zero, so a failed measurement gives an empty size.
  SIZE size{};
  ::GetTextExtentPoint32A(m_hAttribDC, text, count, &size);
  return CSize(size.cx, size.cy);
}

// A null source is allowed through, since BLACKNESS and WHITENESS read no source.
BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, rop);
}
