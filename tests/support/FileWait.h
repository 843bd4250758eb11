#pragma once

// Waits for a file that another process writes: bounded, and woken by the kernel's
// change notifications for the folder (inotify), never by polling with sleeps.

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/ChildProgram.h"

namespace testsupport {

// Until `ready` holds, looked at once at the start and after every change of an
// entry of `folder` (which must exist); false when the limit passes first.
bool waitForFolderChange(const std::string& folder, const std::function<bool()>& ready,
                         std::chrono::milliseconds limit = kChildPatience);

}  // namespace testsupport
