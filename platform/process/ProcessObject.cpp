#include "platform/process/ProcessObject.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/process/ChildReaper.h"
#include "platform/process/Process.h"
#include "platform/process/Spawn.h"
#include "platform/sync/LastError.h"
#include "platform/sync/NoDestructor.h"
#include "platform/sync/UniqueFd.h"

namespace platform {

class ProcessState {
 public:
  ProcessState(pid_t pid, UniqueFd pidfd, bool child) : pid_(pid), pidfd_(std::move(pidfd)), child_(child) {}
  ProcessState(pid_t pid, UniqueFd pidfd, UniqueFd gate, UniqueFd execReport)
      : pid_(pid), pidfd_(std::move(pidfd)), child_(true), gate_(std::move(gate)), execReport_(std::move(execReport)) {}
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;
  ~ProcessState();

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] int pidfd() const { return pidfd_.get(); }

  bool refresh() {
    const std::lock_guard lock(mutex_);
    return refreshLocked();
  }
  std::optional<DWORD> exitCode() {
    const std::lock_guard lock(mutex_);
    refreshLocked();
    return exitCode_;
  }
  // The previous suspend count: 1 when this let the child run its program, 0 when
  // it was not waiting; -errno of its exec when that failed.
  int resume() {
    const std::lock_guard lock(mutex_);
    if (!gate_) return 0;
    const int error = openGate(gate_, execReport_);
    return error == 0 ? 1 : -error;
  }

 private:
  bool refreshLocked();

  const pid_t pid_;
  UniqueFd pidfd_;
  const bool child_;
  std::mutex mutex_;
  bool ended_ = false;             // guarded by mutex_
  std::optional<DWORD> exitCode_;  // guarded by mutex_
  UniqueFd gate_;                  // guarded by mutex_; of a child started suspended
  UniqueFd execReport_;            // guarded by mutex_
};

namespace {

// The children of this process that have a handle, so that OpenProcess on one of
// them shares its state (and its exit code) instead of racing it for the reaping.
class ChildTable {
 public:
  void add(const std::shared_ptr<ProcessState>& state) {
    const std::lock_guard lock(mutex_);
    children_[state->pid()] = state;
  }
  std::shared_ptr<ProcessState> find(pid_t pid) {
    const std::lock_guard lock(mutex_);
    const auto found = children_.find(pid);
    return found == children_.end() ? nullptr : found->second.lock();
  }
  void removeExpired(pid_t pid) {
    const std::lock_guard lock(mutex_);
    const auto found = children_.find(pid);
    if (found != children_.end() && found->second.expired()) children_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::map<pid_t, std::weak_ptr<ProcessState>> children_;
};

// Never destroyed: a handle still open at exit may end during static destruction.
ChildTable& childTable() {
  static NoDestructor<ChildTable> table;
  return *table;
}

UniqueFd openPidfd(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

bool polledEnded(int pidfd) {
  pollfd fd{pidfd, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

DWORD codeOf(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<DWORD>(info.si_status);
  return 128u + static_cast<DWORD>(info.si_status);  // killed or dumped by a signal
}

}  // namespace

ProcessState::~ProcessState() {
  if (child_) {
    bool ended = false;
    {
      const std::lock_guard lock(mutex_);
      ended = refreshLocked();
    }
    if (!ended) ChildReaper::adopt(std::move(pidfd_));
    childTable().removeExpired(pid_);
  }
}

bool ProcessState::refreshLocked() {
  if (ended_) return true;
  if (child_) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) == 0) {
      if (info.si_pid == 0) return false;
      exitCode_ = codeOf(info);
      ended_ = true;
      return true;
    }
    if (errno != ECHILD) return false;
    // Reaped by somebody else in this process: the end is still seen below.
  }
  ended_ = polledEnded(pidfd_.get());
  return ended_;
}

std::shared_ptr<ProcessObject> ProcessObject::forChild(pid_t pid, UniqueFd gate, UniqueFd execReport) {
  // Made now rather than when a state ends, which may be during static destruction
  // (the reaper's guard covers a state that outlives it).
  (void)ChildReaper::instance();
  UniqueFd pidfd = openPidfd(pid);
  if (!pidfd) return nullptr;
  auto state = std::make_shared<ProcessState>(pid, std::move(pidfd), std::move(gate), std::move(execReport));
  childTable().add(state);
  return std::make_shared<ProcessObject>(std::move(state));
}

std::shared_ptr<ProcessObject> ProcessObject::open(pid_t pid) {
  if (pid <= 0) {
    errno = ESRCH;
    return nullptr;
  }
  auto known = childTable().find(pid);
  if (known && !known->refresh()) return std::make_shared<ProcessObject>(std::move(known));
  // Not a child of ours, or one that has ended and been reaped, whose id may now be
  // another process's.
  UniqueFd pidfd = openPidfd(pid);
  if (!pidfd) {
    if (known) return std::make_shared<ProcessObject>(std::move(known));
    return nullptr;
  }
  return std::make_shared<ProcessObject>(std::make_shared<ProcessState>(pid, std::move(pidfd), false));
}

std::shared_ptr<ProcessObject> ProcessObject::share() const { return std::make_shared<ProcessObject>(state_); }

int ProcessObject::pollFd() const { return state_->pidfd(); }

std::optional<DWORD> ProcessObject::resumeFirstThread() {
  const int previous = state_->resume();
  if (previous >= 0) return static_cast<DWORD>(previous);
  SetLastError(-previous == ENOEXEC || -previous == ELIBBAD ? ERROR_BAD_EXE_FORMAT : ERROR_ACCESS_DENIED);
  return kResumeFailed;
}

pid_t ProcessObject::processId() const { return state_->pid(); }

bool ProcessObject::ended() { return state_->refresh(); }

std::optional<DWORD> ProcessObject::exitCode() { return state_->exitCode(); }

}  // namespace platform
