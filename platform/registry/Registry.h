#pragma once

// The registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, their keys and values, and
// the calls on them (RegOpenKeyExA, RegCreateKeyExA, RegQueryValueExA, ...). On
// Windows they are the system's own, the real registry; the POSIX backend keeps
// each machine's in its machine root.

#include "platform/WinTypes.h"

#if !defined(_WIN32)
#include "platform/posix/registry/Registry.h"
#endif
