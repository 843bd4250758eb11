#pragma once

// What the system says about itself: its version and its Windows directory.
// On Windows these are the system's own; the POSIX backend declares them.

#include "platform/WinTypes.h"

#if !defined(_WIN32)
#include "platform/posix/sync/System.h"
#endif
