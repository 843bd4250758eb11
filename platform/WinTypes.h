#pragma once

// The base types and constants of the platform. On Windows they are the system's
// own (<windows.h>); elsewhere the POSIX backend declares them as the library's
// code expects them.

#include "platform/Api.h"

#if defined(_WIN32)
#include "platform/win32/WinTypes.h"
#else
#include "platform/posix/WinTypes.h"
#endif
