#pragma once

// Ending a process together with every process it started: the stand-in for a job
// object that holds a program and its children.

#include <optional>
#include <string>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/sync/Deadline.h"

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

// What names a process group to another process after the one that started it has
// crashed: the leader's id, its start time (clock ticks after boot) and the boot's
// id. An id alone could by then be another process's.
struct ProcessGroupRecord {
  DWORD leader = 0;
  unsigned long long startTime = 0;
  std::string boot;
};

// The record of the group that `process` leads (a child started with
// CREATE_NEW_PROCESS_GROUP, typically still CREATE_SUSPENDED, whose handle is open);
// none when it cannot be read. Any thread.
[[nodiscard]] BRISVANE_API std::optional<ProcessGroupRecord> recordProcessGroup(HANDLE process);

// Ends (SIGKILL) every process that is still in the recorded group, its leader and
// those that outlived it alike, and waits until they have gone: the number ended,
// -1 when some were still there at the deadline. Nothing is ended after the machine
// has restarted, nor when the leader's id now names a later process that leads a
// group of its own (the recorded group had then ended whole: the system hands a
// group's id to no other process while any member lives). Members are held by
// their descriptors before they are signalled. Any thread; nothing runs inside.
BRISVANE_API int endRecordedProcessGroup(const ProcessGroupRecord& record, const Deadline& deadline);

}  // namespace platform
