#pragma once

// Where a window draws: its top-level window's picture, the window's place in it and
// the part of that place it may draw on. Internal to the window service.

#include <memory>
#include <optional>

#include "platform/WinTypes.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/SurfaceContext.h"
#include "platform/window/WindowTable.h"

namespace platform {

struct WindowCanvas {
  std::shared_ptr<SharedSurface> surface;
  POINT origin{};   // the window's client (0, 0) in the picture
  Region visible;   // client coordinates of the window
};

enum class Children { Excluded, Included };

// The canvas of a window of this process, making or resizing the top-level window's
// picture as needed; nullopt for a remote or destroyed window. Hidden children, or
// children of hidden children, have nothing visible.
[[nodiscard]] std::optional<WindowCanvas> canvasOf(const RecordPtr& record, Children children);

// A visible child that goes, hides or moves leaves its place (parent client
// coordinates) for its parent to paint again.
void uncoverInParent(const RecordPtr& record);

// DefWindowProcA's WM_ERASEBKGND: fills the context's clip box with the class's
// background when that names a system colour; answers whether it did.
LRESULT eraseWithClassBackground(HWND hwnd, HDC hdc);

}  // namespace platform
