#include "platform/gdi/DC.h"

#include "platform/gdi/Wrappers.h"

namespace {

platform::gdi::WrapperMap<CDC>& contexts() {
  static platform::gdi::WrapperMap<CDC> map;
  return map;
}

}  // namespace

namespace platform::gdi {

void forgetContextWrapper(const void* handle) { contexts().forget(handle); }

}  // namespace platform::gdi

CDC::~CDC() {
  if (m_hDC != nullptr) {
    ::DeleteDC(Detach());
  }
}

CDC* CDC::FromHandle(HDC hdc) {
  if (hdc == nullptr) {
    return nullptr;
  }
  return contexts().fromHandle(hdc, [hdc] {
    auto wrapper = std::make_unique<CDC>();
    wrapper->m_hDC = wrapper->m_hAttribDC = hdc;
    return wrapper;
  });
}

BOOL CDC::Attach(HDC hdc) {
  if (hdc == nullptr || m_hDC != nullptr) {
    return FALSE;
  }
  m_hDC = m_hAttribDC = hdc;
  contexts().attach(hdc, this);
  return TRUE;
}

HDC CDC::Detach() {
  HDC hdc = m_hDC;
  if (hdc != nullptr) {
    contexts().detach(hdc, this);
  }
  m_hDC = m_hAttribDC = nullptr;
  return hdc;
}

BOOL CDC::DeleteDC() {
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
  if (!Attach(hdc)) {
    ::DeleteDC(hdc);
    return FALSE;
  }
  return TRUE;
}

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

int CDC::SelectClipRgn(CRgn* region) {
  return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(region->m_hObject) : nullptr);
}

int CDC::GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT previous{};
  if (m_hDC != m_hAttribDC) {
    ::SetWindowOrgEx(m_hDC, x, y, &previous);
  }
  if (m_hAttribDC != nullptr) {
    ::SetWindowOrgEx(m_hAttribDC, x, y, &previous);
  }
  return previous;
}

CPoint CDC::GetWindowOrg() const {
  POINT origin{};
  ::GetWindowOrgEx(m_hAttribDC, &origin);
  return origin;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT previous{};
  if (m_hDC != m_hAttribDC) {
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
  }
  if (m_hAttribDC != nullptr) {
    ::SetViewportOrgEx(m_hAttribDC, x, y, &previous);
  }
  return previous;
}

CPoint CDC::GetViewportOrg() const {
  POINT origin{};
  ::GetViewportOrgEx(m_hAttribDC, &origin);
  return origin;
}

void CDC::LPtoDP(LPPOINT points, int count) const { ::LPtoDP(m_hAttribDC, points, count); }
void CDC::LPtoDP(LPRECT rect) const { ::LPtoDP(m_hAttribDC, reinterpret_cast<LPPOINT>(rect), 2); }
void CDC::DPtoLP(LPPOINT points, int count) const { ::DPtoLP(m_hAttribDC, points, count); }
void CDC::DPtoLP(LPRECT rect) const { ::DPtoLP(m_hAttribDC, reinterpret_cast<LPPOINT>(rect), 2); }

COLORREF CDC::SetTextColor(COLORREF colour) {
  COLORREF previous = CLR_INVALID;
  if (m_hDC != m_hAttribDC) {
    previous = ::SetTextColor(m_hDC, colour);
  }
  if (m_hAttribDC != nullptr) {
    previous = ::SetTextColor(m_hAttribDC, colour);
  }
  return previous;
}

COLORREF CDC::GetTextColor() const { return ::GetTextColor(m_hAttribDC); }

COLORREF CDC::SetBkColor(COLORREF colour) {
  COLORREF previous = CLR_INVALID;
  if (m_hDC != m_hAttribDC) {
    previous = ::SetBkColor(m_hDC, colour);
  }
  if (m_hAttribDC != nullptr) {
    previous = ::SetBkColor(m_hAttribDC, colour);
  }
  return previous;
}

COLORREF CDC::GetBkColor() const { return ::GetBkColor(m_hAttribDC); }

int CDC::SetBkMode(int mode) {
  int previous = 0;
  if (m_hDC != m_hAttribDC) {
    previous = ::SetBkMode(m_hDC, mode);
  }
  if (m_hAttribDC != nullptr) {
    previous = ::SetBkMode(m_hAttribDC, mode);
  }
  return previous;
}

int CDC::GetBkMode() const { return ::GetBkMode(m_hAttribDC); }

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  ::SetBkColor(m_hDC, colour);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF colour) {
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
  SIZE size{};
  ::GetTextExtentPoint32A(m_hAttribDC, text, count, &size);
  return CSize(size.cx, size.cy);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, rop);
}
