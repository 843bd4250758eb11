#pragma once

// The tick counts and Sleep, for the POSIX backend, and its one test hook.

#include <cstdint>

#include "platform/WinTypes.h"

// Milliseconds of the monotonic clock (time since boot). The 32-bit count wraps to
// 0 after about 49.7 days; differences of two counts taken as DWORD stay right
// across the wrap.
BRISVANE_API DWORD GetTickCount();
BRISVANE_API std::uint64_t GetTickCount64();

// Blocks the calling thread for the time given (in the kernel; INFINITE never
// returns). Nothing runs inside it: no message is dispatched. 0 gives up the rest of
// the time slice.
BRISVANE_API void Sleep(DWORD milliseconds);

namespace platform {
// Shifts both tick counts of the process by `milliseconds`, so that a test can put
// the 32-bit count just before its wrap. The clock itself is left alone.
void adjustTickCount(std::int64_t milliseconds);
}  // namespace platform
