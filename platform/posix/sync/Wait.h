#pragma once

// Waiting on handles, and closing them.
//
// Any thread may wait. The waits block in poll(2) until an object is signalled or
// the limit passes; nothing runs inside them (no message is dispatched: message
// waits live with the message queue). A thread stopped by SuspendThread while it
// waits goes on waiting afterwards, with the same deadline.

#include "platform/WinTypes.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;  // never returned: there are no mutexes
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED (last error ERROR_INVALID_HANDLE) for
// an unknown handle. Taking an auto-reset event resets it.
BRISVANE_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Wait for any: WAIT_OBJECT_0 + the lowest index among the signalled handles; only
// that handle is taken (an auto-reset event there is reset, the others are left
// alone). Wait for all: WAIT_OBJECT_0 once every handle is signalled at the same
// moment, all of them taken; the same handle twice is refused. WAIT_FAILED with the
// last error set for a count of 0 or above MAXIMUM_WAIT_OBJECTS, a null array, or an
// unknown handle.
BRISVANE_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                          DWORD milliseconds);

// Removes the handle; the object goes with its last user (a wait in progress keeps
// it). Closing a thread's handle does not stop the thread. FALSE with
// ERROR_INVALID_HANDLE for an unknown handle.
BRISVANE_API BOOL CloseHandle(HANDLE handle);
