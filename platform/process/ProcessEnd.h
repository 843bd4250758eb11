#pragma once

// Ending processes held by their descriptors (pidfd), so that a signal never
// reaches another process that has taken an id over.

#include <vector>

#include "platform/sync/Deadline.h"
#include "platform/sync/UniqueFd.h"

namespace platform {

// A descriptor on the process with this id; invalid when there is none.
[[nodiscard]] UniqueFd openProcessDescriptor(int pid);

// Sends each of them SIGKILL and waits until every one has ended: false at the
// deadline. Any thread; nothing runs inside.
bool killAndWait(const std::vector<UniqueFd>& processes, const Deadline& deadline);

}  // namespace platform
