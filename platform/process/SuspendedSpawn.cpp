#include "platform/process/SuspendedSpawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/sync/Deadline.h"

namespace platform {
namespace {

// How long an exec may take before the program counts as not started.
constexpr DWORD kExecLimit = 30000;

// Between fork and exec the child makes system calls directly: a library function
// may take a lock (a sanitizer's interceptor, say) that another thread of the parent
// held at the fork, and no thread is left in the child to release it.
long direct(long call, long a = 0, long b = 0, long c = 0, long d = 0) { return ::syscall(call, a, b, c, d); }

// The kernel's form of a signal action: the handler, the flags, the restorer, the mask.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

void closeAbove(int low, int high) {
  if (low <= high) direct(SYS_close_range, low, high, 0);
}

[[noreturn]] void leave() {
  direct(SYS_exit_group, 127);
  __builtin_unreachable();
}

void setMask(unsigned long mask) { direct(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&mask), 0, sizeof mask); }

// The child, between fork and exec. It never returns.
[[noreturn]] void runChild(const SpawnRequest& request, char* program, char** argv, char** envp, int gate,
                           int report) {
  setMask(~0ul);
  if (request.ownProcessGroup) direct(SYS_setpgid, 0, 0);
  // Only the gate and the report stay: no descriptor of the parent's, another
  // gate among them, is held while this child waits.
  if (!request.inheritDescriptors) {
    const int first = gate < report ? gate : report;
    const int second = gate < report ? report : gate;
    closeAbove(3, first - 1);
    closeAbove(first + 1, second - 1);
    closeAbove(second + 1, INT_MAX);
  }
  const KernelSigaction standard{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      direct(SYS_rt_sigaction, signal, reinterpret_cast<long>(&standard), 0, sizeof standard.mask);
    }
  }
  char go = 0;
  long got = 0;
  do {
    got = direct(SYS_read, gate, reinterpret_cast<long>(&go), 1);
  } while (got < 0 && errno == EINTR);
  // No byte: the parent ended, or gave the program up, before it let it run.
  if (got != 1) leave();
  direct(SYS_close, gate);
  int error = 0;
  if (!request.directory.empty() && direct(SYS_chdir, reinterpret_cast<long>(request.directory.c_str())) != 0) {
    error = errno;
  } else {
    setMask(0);
    direct(SYS_execve, reinterpret_cast<long>(program), reinterpret_cast<long>(argv), reinterpret_cast<long>(envp));
    error = errno;
  }
  while (direct(SYS_write, report, reinterpret_cast<long>(&error), sizeof error) < 0 && errno == EINTR) {
  }
  leave();
}

}  // namespace

SpawnResult spawnSuspended(const SpawnRequest& request) {
  int gate[2];
  int report[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) return {-1, errno, {}, {}};
  UniqueFd gateRead(gate[0]);
  UniqueFd gateWrite(gate[1]);
  if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno, {}, {}};
  UniqueFd reportRead(report[0]);
  UniqueFd reportWrite(report[1]);
  // Made before the fork: the child may not allocate.
  std::vector<char*> argv = pointersTo(request.arguments);
  std::vector<char*> envp = pointersTo(request.environment);
  std::string program = request.program;

  const pid_t pid = ::fork();
  if (pid < 0) return {-1, errno, {}, {}};
  if (pid == 0) {
    ::close(gateWrite.get());
    ::close(reportRead.get());
    runChild(request, program.data(), argv.data(), envp.data(), gateRead.get(), reportWrite.get());
  }
  // Also here, so that the group exists when this returns whichever runs first.
  if (request.ownProcessGroup) ::setpgid(pid, pid);
  SpawnResult result{pid, 0, std::move(gateWrite), std::move(reportRead)};
  return result;
}

int openGate(UniqueFd& gate, UniqueFd& execReport) {
  if (!gate) return EBADF;
  const char go = 1;
  ssize_t sent = 0;
  do {
    sent = ::write(gate.get(), &go, 1);
  } while (sent < 0 && errno == EINTR);
  const int sendError = sent == 1 ? 0 : errno;
  gate.reset();
  if (sendError != 0) return sendError;
  // The report closes unread once the exec has succeeded. A child that neither runs
  // nor fails within the limit (an exec that hangs) is taken for one that failed.
  pollfd reported{execReport.get(), POLLIN, 0};
  const Deadline deadline = deadlineAfter(kExecLimit);
  int ready = 0;
  do {
    const PollTimeout timeout = pollTimeoutUntil(deadline);
    ready = ::ppoll(&reported, 1, timeout.pointer, nullptr);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    execReport.reset();
    return ETIMEDOUT;
  }
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(execReport.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  execReport.reset();
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace platform
