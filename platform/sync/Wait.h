#pragma once

// Waiting on handles, and closing them.
// On Windows these are the system's own; the POSIX backend declares them.

#include "platform/WinTypes.h"

#if !defined(_WIN32)
#include "platform/posix/sync/Wait.h"
#endif
