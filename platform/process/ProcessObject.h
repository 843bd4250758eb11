#pragma once

// The kernel object behind a process handle: a process descriptor (pidfd), which
// polls readable from the moment the process ends, so a wait on it blocks in the
// kernel with an exact limit.
//
// The process's state is shared by every handle on it: the handles that
// CreateProcessA returns and those that OpenProcess gives for the same child of
// this process. A child is reaped by whichever handle first sees it end, which
// records its exit code for all of them; a child whose handles all go while it
// runs is handed to the ChildReaper. A process this one did not start is never
// reaped here: its end is seen, its exit code is not known.

#include <sys/types.h>

#include <memory>
#include <optional>

#include "platform/WinTypes.h"
#include "platform/sync/KernelObject.h"
#include "platform/sync/UniqueFd.h"

namespace platform {

class ProcessState;

class ProcessObject final : public KernelObject {
 public:
  // A child just started by this process; null when no descriptor can be had. A
  // child started suspended comes with its gate (see Spawn.h): it runs its program
  // once resumeFirstThread opens it, and never when every handle has gone first.
  [[nodiscard]] static std::shared_ptr<ProcessObject> forChild(pid_t pid, UniqueFd gate = {},
                                                               UniqueFd execReport = {});
  // Any running process (sharing the state of a child of ours); null with errno
  // set when there is no such process.
  [[nodiscard]] static std::shared_ptr<ProcessObject> open(pid_t pid);
  // Another handle's object on the same process.
  [[nodiscard]] std::shared_ptr<ProcessObject> share() const;

  [[nodiscard]] int pollFd() const override;
  [[nodiscard]] bool tryAcquire() override { return ended(); }
  // 1 once a suspended child runs its program (0 when it was not waiting), else
  // kResumeFailed with ERROR_BAD_EXE_FORMAT or ERROR_ACCESS_DENIED.
  [[nodiscard]] std::optional<DWORD> resumeFirstThread() override;

  [[nodiscard]] pid_t processId() const;
  // Looks without waiting; reaps a child of ours that has ended.
  [[nodiscard]] bool ended();
  // Once ended: the code it exited with, 128 + the signal's number for a process
  // killed by a signal; none while it runs or when it is not a child of ours.
  [[nodiscard]] std::optional<DWORD> exitCode();

  explicit ProcessObject(std::shared_ptr<ProcessState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<ProcessState> state_;
};

}  // namespace platform
