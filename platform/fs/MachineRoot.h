#pragma once

// The machine root: the one host folder that holds everything that would be machine
// state on the platform (drives, registry, published windows, dial-up service).
//
// It is BRISVANE_ROOT, else $XDG_DATA_HOME/brisvane, else ~/.local/share/brisvane,
// resolved once and created on first use. Both calls may be made from any thread.

#include <string>

#include "platform/Api.h"

namespace platform {

// The absolute host path of the machine root, created if it is missing.
[[nodiscard]] BRISVANE_API std::string machineRoot();

// Makes root the machine root of this process from now on and puts it into
// BRISVANE_ROOT, so child processes share the machine. Tests call it before first
// use, one fresh root per test, while no other thread reads the environment.
BRISVANE_API void setMachineRoot(std::string root);

}  // namespace platform
