#pragma once

// Writing and deleting without following symbolic links, for folders whose content
// another user of the machine could plant a link in (the site's download and
// backup folders). Windows paths, mapped as every file call maps them. Any thread.

#include "platform/Api.h"

namespace platform {

// Whether the path names a symbolic link itself (whatever it points to, if anything).
[[nodiscard]] BRISVANE_API bool isSymbolicLink(const char* path);

// Makes the folder a real folder of this machine: created (kFolderMode) when
// missing; a symbolic link in its place is removed first (the link, never what it
// points to). False when something else stands there or it cannot be made.
[[nodiscard]] BRISVANE_API bool makeRealFolder(const char* path);

}  // namespace platform
