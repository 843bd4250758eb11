#pragma once

// What the window service needs of the drawing service: contexts onto a shared
// picture, and copies of pictures for saving and comparing.

#include <memory>
#include <mutex>
#include <optional>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"

namespace platform {

// A picture that contexts of several threads may draw onto; every access locks.
struct SharedSurface {
  std::mutex mutex;
  Surface picture;
};

// A context that draws onto `surface` with its device point (0, 0) at `origin` of the
// picture, and only inside `visible` (device coordinates). Deleted with DeleteDC.
[[nodiscard]] BRISVANE_API HDC openSurfaceContext(std::shared_ptr<SharedSurface> surface, POINT origin,
                                                  Region visible);

// A copy of a bitmap's picture; nullopt for a handle that is not a bitmap.
[[nodiscard]] BRISVANE_API std::optional<Surface> bitmapPicture(HBITMAP bitmap);

}  // namespace platform
