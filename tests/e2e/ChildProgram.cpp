/*
 * Starts a program with its standard output and error on one pipe and follows it to its end. The
 * constructor spawns it and keeps the read end; waitForLine and waitForExit both pull from that
 * pipe through readMore, which adds to output_, while consumed_ marks how far waitForLine has
 * looked. stop asks with SIGTERM and hands over to waitForExit, which ends in reap. Once reap has
 * set reaped_, the process id is no longer signalled or waited for, since the system may give it
 * to another process.
 */
#include "tests/e2e/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace e2e {
namespace {

// Leaves out the inherited entries that the start overrides, then adds the overrides, so that a
// name does not stand twice with two values. The "=" in the comparison keeps PATH from matching an
// entry such as PATHS=x.
std::vector<std::string> environmentFor(const ChildStart& start) {
  std::vector<std::string> out;
  auto replaced = [&](const std::string& entry) {
    for (const auto& [name, value] : start.environment) {
      if (entry.starts_with(name + "=")) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) out.emplace_back(*entry);
  }
  for (const auto& [name, value] : start.environment) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the strings given, so the vector must stay alive and unchanged until the
// spawn is done. The null at the end is how posix_spawn finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProgram::ChildProgram(const ChildStart& start) {
  int fds[2];
  // Close-on-exec shuts both original ends in the child; its copies on 1 and 2 stay open. The
  // parent's write end closes when the constructor returns, without which the pipe would never
  // report its end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  platform::UniqueFd readEnd(fds[0]);
  platform::UniqueFd writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
  if (!start.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.directory.c_str());
  std::vector<std::string> argv = start.argv;
  std::vector<std::string> env = environmentFor(start);
  auto argvPointers = pointersTo(argv);
  auto envPointers = pointersTo(env);
  const int error =
      ::posix_spawn(&pid_, argv.front().c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    return;
  }
  outputFd_ = std::move(readEnd);
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    reap();
  }
}

bool ChildProgram::readMore(std::chrono::steady_clock::time_point deadline) {
  if (!outputFd_) return false;
  for (;;) {
    // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as time run out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{outputFd_.get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(outputFd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A closed outputFd_ tells waitForExit that the output ended; one still open means the
      // deadline passed first.
      outputFd_.reset();
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
}

// Lines looked at are used up, matching or not: with "a\nb\n", a wait for "b" moves consumed_ from
// 0 to 2 to 4, and a later wait for "a" does not find it. A last line without its newline is not
// looked at yet.
std::optional<std::string> ChildProgram::waitForLine(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::size_t newline = output_.find('\n', consumed_);
    while (newline != std::string::npos) {
      std::string line = output_.substr(consumed_, newline - consumed_);
      consumed_ = newline + 1;
      if (line.find(text) != std::string::npos) return line;
      newline = output_.find('\n', consumed_);
    }
    if (!readMore(deadline)) return std::nullopt;
  }
}

int ChildProgram::stop(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || reaped_) return -1;
  ::kill(pid_, SIGTERM);
  return waitForExit(limit);
}

int ChildProgram::waitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || reaped_) return -1;
  // Its output ends when it does (or when a child it left behind closes it too).
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (readMore(deadline)) {
  }
  if (outputFd_) ::kill(pid_, SIGKILL);
  return reap();
}

int ChildProgram::reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace e2e
