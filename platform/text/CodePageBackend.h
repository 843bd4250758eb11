#pragma once

// What each backend adds to the code page rules of CodePage.h. Any thread.

#include "platform/WinTypes.h"

namespace platform {

// The code page when BRISVANE_CODEPAGE says none: 65001 on POSIX, the system's
// ANSI code page on Windows.
[[nodiscard]] UINT systemCodePage() noexcept;

// Called with each code page that setActiveCodePage makes active, so that what
// the system does in the process's code page (the C library's multibyte calls on
// Windows) follows it.
void followActiveCodePage(UINT codePage) noexcept;

}  // namespace platform
