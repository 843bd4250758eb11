#include "platform/process/SuspendedSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {
namespace {

void closeAbove(int low, int high) {
  if (low <= high) ::close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0);
}

// The child, between fork and exec: only calls that are safe after a fork of a
// process with threads. It never returns.
[[noreturn]] void runChild(const SpawnRequest& request, char* program, char** argv, char** envp, int gate,
                           int report) {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  if (request.ownProcessGroup) ::setpgid(0, 0);
  // Only the gate and the report stay: no descriptor of the parent's, another
  // gate among them, is held while this child waits.
  if (!request.inheritDescriptors) {
    const int first = gate < report ? gate : report;
    const int second = gate < report ? report : gate;
    closeAbove(3, first - 1);
    closeAbove(first + 1, second - 1);
    closeAbove(second + 1, INT_MAX);
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
  }
  char go = 0;
  ssize_t got = 0;
  do {
    got = ::read(gate, &go, 1);
  } while (got < 0 && errno == EINTR);
  // No byte: the parent ended, or gave the program up, before it let it run.
  if (got != 1) ::_exit(127);
  ::close(gate);
  int error = 0;
  if (!request.directory.empty() && ::chdir(request.directory.c_str()) != 0) {
    error = errno;
  } else {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, envp);
    error = errno;
  }
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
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
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(execReport.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  execReport.reset();
  // The report closes unread once the exec has succeeded.
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace platform
