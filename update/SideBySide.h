#pragma once

// Work on items that do not depend on each other, on a few threads at once.

#include <cstddef>
#include <functional>

namespace brisvane {

// One thread's share of the work: called for each item it takes, false to stop all.
using SideWorker = std::function<bool(std::size_t)>;

// Calls a worker of `makeWorker` (one for each thread, so that it may keep what it
// reuses from item to item) for every item below `count`, on up to `threads`
// threads (the caller's among them), until one call returns false. True when every
// call returned true. A thread that cannot be started leaves its share to those
// that run. An exception of a worker is thrown here, once all have stopped.
bool sideBySide(std::size_t count, std::size_t threads, const std::function<SideWorker()>& makeWorker);

}  // namespace brisvane
