/*
 * Runs a line's hook program directly and turns whatever becomes of it into 0 or
 * ERROR_HARDWARE_FAILURE. runLineHook checks the program before each run, spawns it in a process
 * group of its own, and blocks in waitFor until it ends or the limit passes. Nothing is remembered
 * between calls.
 */
#include "platform/ras/LineHook.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/sync/UniqueFd.h"

extern char** environ;

namespace platform::ras {

namespace {

// Mode 0755 owned by root passes; 0775 fails on the group's write bit, whoever the owner is.
bool ownedSafely(const struct stat& info) {
  return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Waits for the child, at most limitMs; its exit status, or nothing when it ran over.
bool waitFor(pid_t child, unsigned limitMs, int& status) {
  // A pidfd turns readable when the child ends, so poll wakes at once. Where the kernel gives
  // none, the loop looks every 10 ms instead.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return true;
    if (done < 0 && errno != EINTR) return false;
    // Worked out anew each round, so an interrupted poll does not lengthen the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd) {
      pollfd ready{pidfd.get(), POLLIN, 0};
      (void)::poll(&ready, 1, static_cast<int>(left.count()));
    } else {
      ::usleep(10000);
    }
  }
}

}  // namespace

DWORD checkHookProgram(const std::string& path) {
  if (path.empty() || path.front() != '/') return ERROR_INVALID_PARAMETER;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return ERROR_INVALID_PARAMETER;
  if (!ownedSafely(info) || ::access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  return 0;
}

// Stricter than ownedSafely: ownership by root does not count unless this process runs as root.
bool hookFileTrusted(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

DWORD runLineHook(const std::string& program, const char* event, const std::string& number) {
  if (checkHookProgram(program) != 0) return ERROR_HARDWARE_FAILURE;
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&files) != 0) return ERROR_HARDWARE_FAILURE;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&files);
    return ERROR_HARDWARE_FAILURE;
  }
  ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  std::string eventText = event;
  std::string numberText = number;
  std::string programText = program;
  char* argv[] = {programText.data(), eventText.data(), numberText.data(), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &files, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&files);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return ERROR_HARDWARE_FAILURE;
  int status = 0;
  // The hook leads its own group, whose number is its pid, so the negative pid also ends helpers
  // that stayed in the group. The waitpid after it collects the child, which would otherwise
  // remain a zombie.
  if (!waitFor(child, kHookLimitMs, status)) {
    ::kill(-child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ERROR_HARDWARE_FAILURE;
  }
  // A hook ended by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ERROR_HARDWARE_FAILURE;
}

}  // namespace platform::ras
