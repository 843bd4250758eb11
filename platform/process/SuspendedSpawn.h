#pragma once

// The suspended start of Spawn.h: a forked child that waits at a gate before it
// runs its program.

#include <string>
#include <vector>

#include "platform/process/Spawn.h"

namespace platform {

// The texts as the NULL-ended array of pointers that exec takes; valid while they are.
[[nodiscard]] std::vector<char*> pointersTo(const std::vector<std::string>& texts);

[[nodiscard]] SpawnResult spawnSuspended(const SpawnRequest& request);

}  // namespace platform
