#pragma once

// Thread calls on thread handles (from AfxBeginThread, see WinThread.h).

#include "platform/WinTypes.h"

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD MAXIMUM_SUSPEND_COUNT = 127;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Any thread. Both return the previous suspend count, or (DWORD)-1 with the last
// error set for a handle that is not a thread's, a thread that has ended, or a count
// already at MAXIMUM_SUSPEND_COUNT. SuspendThread on another thread returns once
// that thread has stopped; on the calling thread it blocks until another thread
// resumes it. A stopped thread keeps every lock it holds (except the platform's
// own, see SuspendDeferral.h), as on the platform.
BRISVANE_API DWORD SuspendThread(HANDLE thread);
BRISVANE_API DWORD ResumeThread(HANDLE thread);

// One of the THREAD_PRIORITY_* levels; it is applied as the thread's nice value
// where the process has the right, and kept (GetThreadPriority) in any case.
BRISVANE_API BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN for a handle that is not a thread's.
BRISVANE_API int GetThreadPriority(HANDLE thread);
// STILL_ACTIVE while the thread runs, then the value its procedure returned.
BRISVANE_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// The kernel's thread id and process id.
BRISVANE_API DWORD GetCurrentThreadId();
BRISVANE_API DWORD GetCurrentProcessId();
