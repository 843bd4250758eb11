#pragma once

// Window message numbers, the message record and the flags of the message calls:
// the system's on Windows.

#include "platform/WinTypes.h"

#if !defined(_WIN32)
#include "platform/posix/window/Messages.h"
#endif
