/*
 * Ties C++ objects to drawing handles through one map from handle to object. The creating methods
 * pass a fresh handle to Attach, which stores it and enters it in the map; Detach undoes both, and
 * DeleteObject, which the destructor also runs, detaches before it deletes. FromHandle asks the
 * same map and has wrapperFor build a wrapper of the right kind when one is needed.
 */
#include "platform/gdi/GdiObject.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/GdiTable.h"
#include "platform/gdi/Wrappers.h"

namespace {

platform::gdi::WrapperMap<CGdiObject>& objects() {
  static platform::gdi::WrapperMap<CGdiObject> map;
  return map;
}

// The wrapper for a handle is of the handle's own kind.
std::unique_ptr<CGdiObject> wrapperFor(HGDIOBJ handle) {
  auto& table = platform::gdi::GdiTable::instance();
  std::unique_ptr<CGdiObject> wrapper;
  {
    // Held only while the handle's kind is looked up; a handle that is neither bitmap nor region,
    // even an unknown one, gets a plain CGdiObject.
    std::lock_guard lock(table.mutex());
    if (table.find<platform::gdi::BitmapObject>(handle) != nullptr) {
      wrapper = std::make_unique<CBitmap>();
    } else if (table.find<platform::gdi::RegionObject>(handle) != nullptr) {
      wrapper = std::make_unique<CRgn>();
    } else {
      wrapper = std::make_unique<CGdiObject>();
    }
  }
  // Set directly: Attach would enter the wrapper in the map as an attached object while the map is
  // still asking for it.
  wrapper->m_hObject = handle;
  return wrapper;
}

}  // namespace

namespace platform::gdi {

void forgetObjectWrapper(const void* handle) { objects().forget(handle); }

}  // namespace platform::gdi

CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle) {
  if (handle == nullptr) {
    return nullptr;
  }
  return objects().fromHandle(handle, [handle] { return wrapperFor(handle); });
}

// Refusing null lets the creating methods pass their result straight in: a failed creation comes
// out as FALSE. An object already holding a handle must let go of it first.
BOOL CGdiObject::Attach(HGDIOBJ handle) {
  if (handle == nullptr || m_hObject != nullptr) {
    return FALSE;
  }
  m_hObject = handle;
  objects().attach(handle, this);
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ handle = m_hObject;
  if (handle != nullptr) {
    objects().detach(handle, this);
  }
  m_hObject = nullptr;
  return handle;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) {
    return FALSE;
  }
  // A bitmap still selected stays with its context: let go of it all the same.
  return ::DeleteObject(Detach());
}

CBitmap* CBitmap::FromHandle(HBITMAP handle) {
  // A bitmap handle's wrapper is always made a CBitmap.
  return static_cast<CBitmap*>(CGdiObject::FromHandle(handle));
}

// A null dc becomes a null context, which the call refuses, so this answers FALSE.
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

CRgn* CRgn::FromHandle(HRGN handle) { return static_cast<CRgn*>(CGdiObject::FromHandle(handle)); }

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
  return Attach(::CreateRectRgn(left, top, right, bottom));
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect) { return Attach(::CreateRectRgnIndirect(rect)); }

BOOL CRgn::SetRectRgn(int left, int top, int right, int bottom) {
  return ::SetRectRgn(static_cast<HRGN>(m_hObject), left, top, right, bottom);
}

BOOL CRgn::SetRectRgn(LPCRECT rect) {
  return rect != nullptr && SetRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int CRgn::OffsetRgn(int dx, int dy) { return ::OffsetRgn(static_cast<HRGN>(m_hObject), dx, dy); }

int CRgn::GetRgnBox(LPRECT rect) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), rect); }
