#pragma once

// The tick counts and Sleep: GetTickCount, GetTickCount64 and Sleep.
// On Windows these are the system's own; the POSIX backend declares them.

#include "platform/WinTypes.h"

#if !defined(_WIN32)
#include "platform/posix/sync/Clock.h"
#endif
