#pragma once

// Thread calls on thread handles (from AfxBeginThread, see WinThread.h).
// On Windows these are the system's own; the POSIX backend declares them.

#include "platform/WinTypes.h"

#if !defined(_WIN32)
#include "platform/posix/sync/Thread.h"
#endif
