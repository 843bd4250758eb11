#pragma once

// Received file names come from the network: a site writes a file only under a bare
// name, one that cannot leave the download folder.

#include "platform/text/String.h"

namespace brisvane {

// False for an empty name, "." and "..", and any name holding "\", "/" or ":".
[[nodiscard]] bool isBareFileName(const CString& name);

}  // namespace brisvane
