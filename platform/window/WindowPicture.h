#pragma once

// A window's picture, with its children, as the window keeps it: for hosts and
// tests to look at a window, or save it as a PNG file.

#include <optional>
#include <string>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/gdi/Surface.h"

namespace platform {

// What the window shows now, the size of its client area (a child: the visible part
// of its place in its top-level window's picture). Windows of the calling thread,
// and their children, are painted first when they wait for it; windows of other
// threads are taken as they are. nullopt for an unknown window or one of another
// process.
[[nodiscard]] BRISVANE_API std::optional<Surface> windowPicture(HWND hwnd);

// windowPicture saved as a PNG file at a host path (platform/gdi/Png.h says how it
// is written). false with the reason in *error.
BRISVANE_API bool saveWindowPicture(HWND hwnd, const std::string& hostPath, std::string* error = nullptr);

}  // namespace platform
