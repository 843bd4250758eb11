/*
 * Keeps the handle table: objects are filed under fresh numbers and looked up by them, and the
 * stock objects are added on first use and kept for later calls. Callers hold the table's mutex
 * throughout, as the members that touch the table do not take it themselves.
 */
#include "platform/gdi/GdiTable.h"

#include "platform/sync/LastError.h"
#include "platform/sync/NoDestructor.h"

namespace platform::gdi {

Region ContextObject::drawable() const {
  Region area = visible;
  if (clip) {
    area.intersect(*clip);
  }
  return area;
}

RECT ContextObject::toDevice(const RECT& r) const {
  const POINT a = toDevice(r.left, r.top);
  const POINT b = toDevice(r.right, r.bottom);
  return RECT{a.x, a.y, b.x, b.y};
}

GdiTable& GdiTable::instance() {
  static NoDestructor<GdiTable> table;
  return *table;
}

void* GdiTable::add(Object object) {
  const std::uintptr_t handle = next_;
  // Numbers only go up, 0x20000 then 0x20004, so the handle of a removed object does not come to
  // mean a newer one.
  next_ += 4;
  objects_.emplace(handle, std::move(object));
  return reinterpret_cast<void*>(handle);
}

ContextObject* GdiTable::context(const void* handle) {
  auto* dc = find<ContextObject>(handle);
  if (dc == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return dc;
}

HBITMAP GdiTable::stockBitmap() {
  if (stockBitmap_ == nullptr) {
    auto surface = std::make_shared<SharedSurface>();
    surface->picture = Surface(1, 1, RGB(255, 255, 255));
    stockBitmap_ = static_cast<HBITMAP>(add(BitmapObject{std::move(surface), nullptr, true}));
  }
  return stockBitmap_;
}

HGDIOBJ GdiTable::stockFont() {
  if (stockFont_ == nullptr) {
    stockFont_ = add(FontObject{});
  }
  return stockFont_;
}

int regionKind(const Region& region) {
  // Tested first, as a region with no rectangles would otherwise be answered as complex.
  if (region.empty()) {
    return NULLREGION;
  }
  return region.rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace platform::gdi
