#pragma once

// The library's own string resources, loaded into strings that last for the rest of
// the process. On the thread that runs the folder dialog.

#include "platform/WinTypes.h"
#include "platform/text/String.h"

// A copy of the string (empty when there is no such resource).
[[nodiscard]] CString LoadResourceString(UINT id);
// The string's characters, valid until the next call.
[[nodiscard]] const char* LoadResourceText(UINT id);
