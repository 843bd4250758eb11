#pragma once

// Ending a process together with every process it started: the stand-in for a job
// object that holds a program and its children.

#include "platform/Api.h"
#include "platform/WinTypes.h"

namespace platform {

// Ends, with SIGKILL, the process group led by `process`, a child started by
// CreateProcessA with CREATE_NEW_PROCESS_GROUP whose handle is still open: the
// process itself (if it still runs) and every process of its group, those it
// started included, also after it has ended itself. A process that left the group
// (a new session of its own) is beyond reach. Then waits, at most `limit`
// milliseconds, until the leader has ended. True when the group was signalled or
// no longer had a process; false for a handle that is not such a process's.
// Any thread; nothing runs inside.
//
// The group is named by the leader's id, which the system does not hand to another
// process while the leader is unreaped or any member of its group lives; so the
// caller ends the group before it looks at the leader in a way that reaps it
// (GetExitCodeProcess, a wait on the handle).
BRISVANE_API bool terminateProcessGroup(HANDLE process, DWORD limit);

}  // namespace platform
