#pragma once

// The calling thread's last error number, as the platform keeps it.
// On Windows these are the system's own; the POSIX backend declares them.

#include "platform/WinTypes.h"

#if !defined(_WIN32)
#include "platform/posix/sync/LastError.h"
#endif
