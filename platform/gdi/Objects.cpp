/*
 * Carries out the calls that make, select, change and delete drawing objects, all on the one
 * handle table. A call takes the table's lock, looks its handle up, acts on the object found and
 * answers a failure value when there is none. Bitmaps and contexts point at each other: a context
 * shares the bitmap's surface, and selectedInto names the context, which keeps a bitmap in use
 * from being deleted or selected elsewhere. Wrappers are forgotten after the lock is released.
 */
#include <algorithm>
#include <new>
#include <utility>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiTable.h"
#include "platform/gdi/Wrappers.h"
#include "platform/sync/LastError.h"

// Creating, selecting and deleting contexts, bitmaps and regions; origins and
// attributes.

using platform::Region;
using platform::gdi::BitmapObject;
using platform::gdi::ContextObject;
using platform::gdi::FontObject;
using platform::gdi::GdiTable;
using platform::gdi::RegionObject;

namespace {

GdiTable& table() { return GdiTable::instance(); }

// The caller holds the table's lock; the picture's lock is taken inside it. The old bitmap is
// released before the new one is marked, so selecting the same bitmap again ends with selectedInto
// set rather than cleared. A stock bitmap is never marked, so many contexts can have it at once.
void selectBitmap(ContextObject& dc, HDC hdc, HBITMAP handle, BitmapObject& bitmap) {
  if (auto* old = table().find<BitmapObject>(dc.bitmap); old && !old->stock) {
    old->selectedInto = nullptr;
  }
  if (!bitmap.stock) {
    bitmap.selectedInto = hdc;
  }
  dc.bitmap = handle;
  dc.surface = bitmap.surface;
  std::lock_guard lock(bitmap.surface->mutex);
  // The visible area follows the bitmap: a 40 x 30 one gives 0, 0, 40, 30. A clip set earlier
  // stays as it is.
  dc.visible = Region(RECT{0, 0, bitmap.surface->picture.width(), bitmap.surface->picture.height()});
}

// Runs `change` on the context, answering `failed` for a handle that is not one.
template <typename R, typename F>
R withContext(HDC hdc, R failed, F change) {
  // `change` runs with this lock held, so it must not call anything that locks the table again,
  // and its context reference must not be kept afterwards.
  std::lock_guard lock(table().mutex());
  auto* dc = table().context(hdc);
  if (dc == nullptr) {
    return failed;
  }
  return change(*dc);
}

}  // namespace

namespace platform {

HDC openSurfaceContext(std::shared_ptr<SharedSurface> surface, POINT origin, Region visible) {
  std::lock_guard lock(table().mutex());
  ContextObject dc;
  dc.surface = std::move(surface);
  dc.origin = origin;
  dc.visible = std::move(visible);
  dc.font = table().stockFont();
  return static_cast<HDC>(table().add(std::move(dc)));
}

std::optional<Surface> bitmapPicture(HBITMAP handle) {
  std::lock_guard lock(table().mutex());
  auto* bitmap = table().find<BitmapObject>(handle);
  if (bitmap == nullptr) {
    return std::nullopt;
  }
  std::lock_guard pictureLock(bitmap->surface->mutex);
  // Copied while the picture's lock is held, so no drawing under that lock can change it halfway.
  return bitmap->surface->picture;
}

}  // namespace platform

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard lock(table().mutex());
  if (hdc != nullptr && table().context(hdc) == nullptr) {
    return nullptr;
  }
  ContextObject dc;
  dc.memory = true;
  dc.font = table().stockFont();
  const HBITMAP stock = table().stockBitmap();
  auto handle = static_cast<HDC>(table().add(std::move(dc)));
  // Selected after the add, since selectBitmap needs the handle. Both lookups stay valid because
  // map entries do not move when others are added.
  selectBitmap(*table().find<ContextObject>(handle), handle, stock, *table().find<BitmapObject>(stock));
  return handle;
}

BOOL DeleteDC(HDC hdc) {
  {
    std::lock_guard lock(table().mutex());
    auto* dc = table().context(hdc);
    if (dc == nullptr) {
      return FALSE;
    }
    // Freed from this context, the bitmap can be deleted or selected elsewhere again; without this
    // it would stay in use for good.
    if (auto* bitmap = table().find<BitmapObject>(dc->bitmap); bitmap && !bitmap->stock) {
      bitmap->selectedInto = nullptr;
    }
    table().remove(hdc);
  }
  platform::gdi::forgetContextWrapper(hdc);
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width > platform::kLargestSurfaceSide || height > platform::kLargestSurfaceSide) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(table().mutex());
  // Here, unlike in CreateCompatibleDC, a null context fails.
  if (table().context(hdc) == nullptr) {
    return nullptr;
  }
  try {
    auto surface = std::make_shared<platform::SharedSurface>();
    // As on the platform, a bitmap of no size is one pixel.
    surface->picture = platform::Surface(width == 0 ? 1 : width, height == 0 ? 1 : height, RGB(255, 255, 255));
    return static_cast<HBITMAP>(table().add(BitmapObject{std::move(surface), nullptr, false}));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  std::unique_lock lock(table().mutex());
  auto* dc = table().find<ContextObject>(hdc);
  if (dc == nullptr || object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (auto* bitmap = table().find<BitmapObject>(object)) {
    // Only a memory context takes a bitmap, and not one that another context holds; selecting the
    // one it already has is allowed.
    if (!dc->memory || (bitmap->selectedInto != nullptr && bitmap->selectedInto != hdc)) {
      return nullptr;
    }
    const HBITMAP previous = dc->bitmap;
    selectBitmap(*dc, hdc, static_cast<HBITMAP>(object), *bitmap);
    return previous;
  }
  if (table().find<RegionObject>(object) != nullptr) {
    // SelectClipRgn locks the table itself and std::mutex is not recursive, so holding on here
    // would deadlock. The region kind comes back as the pointer value, and ERROR, being 0, reads
    // as null.
    lock.unlock();
    return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(object))));
  }
  if (table().find<FontObject>(object) != nullptr) {
    return std::exchange(dc->font, object);
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

namespace {

// Deletes the object under the table's lock; true when it is gone.
bool removeObject(HGDIOBJ object, BOOL* result) {
  // There are two answers: `*result` is what DeleteObject returns, and the return value says
  // whether the wrapper must go too. Stock objects give TRUE and false, as they stay; a context's
  // handle matches no branch and ends in the error.
  std::lock_guard lock(table().mutex());
  if (auto* bitmap = table().find<BitmapObject>(object)) {
    if (bitmap->stock) {
      *result = TRUE;
      return false;
    }
    *result = bitmap->selectedInto == nullptr ? TRUE : FALSE;
    if (*result) {
      table().remove(object);
    }
    return *result != FALSE;
  }
  if (table().find<RegionObject>(object) != nullptr) {
    table().remove(object);
    *result = TRUE;
    return true;
  }
  *result = table().find<FontObject>(object) != nullptr ? TRUE : FALSE;
  if (!*result) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return false;
}

}  // namespace

BOOL DeleteObject(HGDIOBJ object) {
  BOOL result = FALSE;
  if (removeObject(object, &result)) {
    platform::gdi::forgetObjectWrapper(object);
  }
  return result;
}

HGDIOBJ GetStockObject(int index) {
  if (index != SYSTEM_FONT && index != DEFAULT_GUI_FONT) {
    return nullptr;
  }
  std::lock_guard lock(table().mutex());
  return table().stockFont();
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  std::lock_guard lock(table().mutex());
  // The platform orders the corners of a rectangle given the wrong way round.
  const RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return static_cast<HRGN>(table().add(RegionObject{Region(r)}));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  std::lock_guard lock(table().mutex());
  auto* r = table().find<RegionObject>(region);
  if (r == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The corners are ordered as in CreateRectRgn: 10, 10, 2, 4 becomes 2, 4, 10, 10.
  r->region = Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return TRUE;
}

int OffsetRgn(HRGN region, int dx, int dy) {
  std::lock_guard lock(table().mutex());
  auto* r = table().find<RegionObject>(region);
  if (r == nullptr) {
    return ERROR;
  }
  r->region.offset(dx, dy);
  return platform::gdi::regionKind(r->region);
}

int GetRgnBox(HRGN region, LPRECT rect) {
  std::lock_guard lock(table().mutex());
  auto* r = table().find<RegionObject>(region);
  if (r == nullptr || rect == nullptr) {
    return ERROR;
  }
  *rect = r->region.bounds();
  return platform::gdi::regionKind(r->region);
}

// The kind answered is that of the area left to draw in, not of the region given: a region wholly
// outside the visible area gives NULLREGION. An invalid region handle leaves the old clip in
// place.
int SelectClipRgn(HDC hdc, HRGN region) {
  std::lock_guard lock(table().mutex());
  auto* dc = table().find<ContextObject>(hdc);
  if (dc == nullptr) {
    return ERROR;
  }
  if (region == nullptr) {
    dc->clip.reset();
  } else {
    auto* r = table().find<RegionObject>(region);
    if (r == nullptr) {
      return ERROR;
    }
    dc->clip = r->region;
  }
  return platform::gdi::regionKind(dc->drawable());
}

int GetClipBox(HDC hdc, LPRECT rect) {
  return withContext(hdc, ERROR, [&](ContextObject& dc) {
    if (rect == nullptr) {
      return ERROR;
    }
    const Region area = dc.drawable();
    const RECT b = area.bounds();
    // With window origin 5 and viewport origin 20, device 30 answers as 30 - 20 + 5 = 15. An empty
    // area answers an all-zero rect, not one shifted by the origins.
    const POINT a = dc.toLogical(b.left, b.top);
    const POINT z = dc.toLogical(b.right, b.bottom);
    *rect = area.empty() ? RECT{} : RECT{a.x, a.y, z.x, z.y};
    return platform::gdi::regionKind(area);
  });
}

namespace {

// `which` picks the window or the viewport origin, so one body serves both. The old value is
// handed out before it is replaced.
BOOL setOrigin(HDC hdc, int x, int y, LPPOINT previous, POINT ContextObject::*which) {
  return withContext(hdc, FALSE, [&](ContextObject& dc) {
    if (previous != nullptr) {
      *previous = dc.*which;
    }
    dc.*which = POINT{x, y};
    return TRUE;
  });
}

BOOL getOrigin(HDC hdc, LPPOINT origin, POINT ContextObject::*which) {
  return withContext(hdc, FALSE, [&](ContextObject& dc) {
    if (origin == nullptr) {
      return FALSE;
    }
    *origin = dc.*which;
    return TRUE;
  });
}

}  // namespace

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
  return setOrigin(hdc, x, y, previous, &ContextObject::windowOrg);
}
BOOL GetWindowOrgEx(HDC hdc, LPPOINT origin) { return getOrigin(hdc, origin, &ContextObject::windowOrg); }
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
  return setOrigin(hdc, x, y, previous, &ContextObject::viewportOrg);
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) { return getOrigin(hdc, origin, &ContextObject::viewportOrg); }

// Converts in place. With window origin 5 and viewport origin 20, x = 15 becomes 15 - 5 + 20 = 30,
// and DPtoLP brings it back. Null points succeed only with a count of 0.
BOOL LPtoDP(HDC hdc, LPPOINT points, int count) {
  return withContext(hdc, FALSE, [&](ContextObject& dc) {
    for (int i = 0; points != nullptr && i < count; ++i) {
      points[i] = dc.toDevice(points[i].x, points[i].y);
    }
    return points != nullptr || count == 0 ? TRUE : FALSE;
  });
}

BOOL DPtoLP(HDC hdc, LPPOINT points, int count) {
  return withContext(hdc, FALSE, [&](ContextObject& dc) {
    for (int i = 0; points != nullptr && i < count; ++i) {
      points[i] = dc.toLogical(points[i].x, points[i].y);
    }
    return points != nullptr || count == 0 ? TRUE : FALSE;
  });
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
  return withContext(hdc, CLR_INVALID, [&](ContextObject& dc) { return std::exchange(dc.textColour, colour); });
}
COLORREF GetTextColor(HDC hdc) {
  return withContext(hdc, CLR_INVALID, [&](ContextObject& dc) { return dc.textColour; });
}
COLORREF SetBkColor(HDC hdc, COLORREF colour) {
  return withContext(hdc, CLR_INVALID, [&](ContextObject& dc) { return std::exchange(dc.bkColour, colour); });
}
COLORREF GetBkColor(HDC hdc) {
  return withContext(hdc, CLR_INVALID, [&](ContextObject& dc) { return dc.bkColour; });
}
int SetBkMode(HDC hdc, int mode) {
  // Rejected before the context is looked up; 0 is neither mode, so it can stand for failure.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return withContext(hdc, 0, [&](ContextObject& dc) { return std::exchange(dc.bkMode, mode); });
}
int GetBkMode(HDC hdc) {
  return withContext(hdc, 0, [&](ContextObject& dc) { return dc.bkMode; });
}
