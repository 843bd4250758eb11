#pragma once

// Programs that outlive the process that started them. Once marked, every program
// this process starts carries a mark in its environment, and every program those
// start inherits it; after this process has crashed, another one can find each of
// them still running by that mark and end it. The stand-in for a job object that
// ends its processes when its owner goes.

#include <string>

#include "platform/sync/Deadline.h"

namespace platform {

// The name of the environment entry that carries the mark.
inline constexpr const char* kStartedByVariable = "BRISVANE_STARTED_BY";

// Marks every program that this process starts from now on, and returns the mark:
// the same for the whole life of the process, and unique to it. Call it on one
// thread while no other starts a program (it changes the process's environment).
[[nodiscard]] const std::string& markStartedPrograms();

// Ends (SIGKILL) every process of this user that carries `mark`, this one aside,
// including those started while it runs, and waits until they have gone or the
// deadline has passed. The number ended; -1 when some were still there at the
// deadline. An empty mark ends nothing. Any thread; nothing is dispatched.
int endMarkedPrograms(const std::string& mark, const Deadline& deadline);

}  // namespace platform
