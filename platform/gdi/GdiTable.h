#pragma once

// The process's drawing objects behind their handles: contexts, bitmaps and
// regions. One lock guards the table; a context's picture has a lock of its own,
// taken inside the table's (never the other way round).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/SurfaceContext.h"

namespace platform::gdi {

struct BitmapObject {
  std::shared_ptr<SharedSurface> surface;
  HDC selectedInto = nullptr;
  bool stock = false;
};

struct RegionObject {
  Region region;
};

struct FontObject {};  // the built-in font: there is only one

struct ContextObject {
  std::shared_ptr<SharedSurface> surface;
  POINT origin{};                // where device (0, 0) lies in the picture
  Region visible;                // device coordinates: where the context may draw at all
  std::optional<Region> clip;    // device coordinates: SelectClipRgn's
  bool memory = false;
  HBITMAP bitmap = nullptr;      // memory contexts: the selected bitmap
  HGDIOBJ font = nullptr;
  POINT windowOrg{};
  POINT viewportOrg{};
  COLORREF textColour = RGB(0, 0, 0);
  COLORREF bkColour = RGB(255, 255, 255);
  int bkMode = OPAQUE;

  // Where drawing may go now, in device coordinates.
  [[nodiscard]] Region drawable() const;
  [[nodiscard]] POINT toDevice(int x, int y) const {
    return POINT{x - windowOrg.x + viewportOrg.x, y - windowOrg.y + viewportOrg.y};
  }
  [[nodiscard]] POINT toLogical(int x, int y) const {
    return POINT{x - viewportOrg.x + windowOrg.x, y - viewportOrg.y + windowOrg.y};
  }
  [[nodiscard]] RECT toDevice(const RECT& r) const;
};

using Object = std::variant<ContextObject, BitmapObject, RegionObject, FontObject>;

class GdiTable {
 public:
  static GdiTable& instance();

  std::mutex& mutex() { return mutex_; }
  // All of these with the lock held.
  void* add(Object object);
  template <typename T>
  T* find(const void* handle) {
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : std::get_if<T>(&it->second);
  }
  // The context behind a handle; null, with the last error set, for any other handle.
  ContextObject* context(const void* handle);
  void remove(const void* handle) { objects_.erase(reinterpret_cast<std::uintptr_t>(handle)); }
  // The stock objects, made on first use.
  HBITMAP stockBitmap();
  HGDIOBJ stockFont();

 private:
  std::mutex mutex_;
  std::map<std::uintptr_t, Object> objects_;
  std::uintptr_t next_ = 0x20000;
  HBITMAP stockBitmap_ = nullptr;
  HGDIOBJ stockFont_ = nullptr;
};

// The kind of a region as the calls answer it.
[[nodiscard]] int regionKind(const Region& region);

}  // namespace platform::gdi
