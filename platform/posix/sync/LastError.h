#pragma once

// The calling thread's last error number, as the platform keeps it.

#include "platform/WinTypes.h"

// Any thread; each thread has its own value, 0 until something sets it.
BRISVANE_API DWORD GetLastError();
BRISVANE_API void SetLastError(DWORD error);
