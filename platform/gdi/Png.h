#pragma once

// Pictures as PNG files (8-bit RGB), for hosts, tests and people to look at.

#include <string>

#include "platform/Api.h"
#include "platform/gdi/Surface.h"

namespace platform {

// Writes the picture to `hostPath` (a path of the host's file system, not of the
// machine root). The file is written beside it under a temporary name and renamed
// over it, so the path holds the earlier file or the whole new one, never part of
// one, and a link at the path is replaced rather than written through. On failure
// (an empty picture, a folder that cannot be written, a full disk) returns false
// with the reason in *error, and nothing at the path has changed. Any thread.
BRISVANE_API bool savePng(const Surface& picture, const std::string& hostPath, std::string* error = nullptr);

}  // namespace platform
