#pragma once

// The event calls, for the POSIX backend.
//
// Only unnamed events exist: a name (shared between processes on the platform) is
// refused with ERROR_NOT_SUPPORTED rather than silently giving a private event.

#include "platform/WinTypes.h"

// Null with the last error set when the event cannot be made.
BRISVANE_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                 LPCSTR name);
// Any thread; neither blocks. An auto-reset event set twice before a wait releases
// one wait.
BRISVANE_API BOOL SetEvent(HANDLE event);
BRISVANE_API BOOL ResetEvent(HANDLE event);
