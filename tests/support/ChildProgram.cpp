#include "tests/support/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace testsupport {
namespace {

// Inherited entries that are replaced or unset are dropped first, so no name appears twice because
// of them. Matching includes the "=", so unsetting "LANG" leaves "LANGUAGE=ko" in place.
std::vector<std::string> environmentFor(const ChildStart& start) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : start.environment) replaced = replaced || text.starts_with(name + "=");
    for (const auto& name : start.unset) replaced = replaced || text.starts_with(name + "=");
    if (!replaced) out.push_back(text);
  }
  for (const auto& [name, value] : start.environment) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// the spawn is done. The null at the end marks the end of the array.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProgram::ChildProgram(const ChildStart& start) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  platform::UniqueFd readEnd(fds[0]);
  platform::UniqueFd writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  if (start.errorsToo) posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
  if (!start.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.directory.c_str());
  std::vector<std::string> argv = start.argv;
  std::vector<std::string> env = environmentFor(start);
  auto argvPointers = pointersTo(argv);
  auto envPointers = pointersTo(env);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (start.ownProcessGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  if (::posix_spawn(&pid_, argv.front().c_str(), &actions, &attributes, argvPointers.data(), envPointers.data()) != 0) {
    pid_ = -1;
  } else {
    outputFd_ = std::move(readEnd);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

ChildProgram::~ChildProgram() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ChildProgram::readMore(std::chrono::steady_clock::time_point deadline) {
  if (!outputFd_) return false;
  for (;;) {
    // Rounded up so that a last 0.3 ms becomes a wait of 1 ms instead of counting as no time left.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{outputFd_.get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(outputFd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Closing the descriptor marks the end of the output. A timeout also returns false but leaves
    // it open, and waitForExit depends on that difference.
    if (got <= 0) {
      outputFd_.reset();
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
}

std::optional<std::string> ChildProgram::waitForLine(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Lines already buffered are looked at before more is read. With "a\nready\nb" and the text
    // "ready", consumed_ goes from 0 to 2 to 8 and "ready" is returned; "b" has to wait for its
    // newline.
    for (std::size_t newline = output_.find('\n', consumed_); newline != std::string::npos;
         newline = output_.find('\n', consumed_)) {
      std::string line = output_.substr(consumed_, newline - consumed_);
      consumed_ = newline + 1;
      if (line.find(text) != std::string::npos) return line;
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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Draining the pipe also keeps the child from blocking on a full one, which would stop it from
  // ever exiting.
  while (readMore(deadline)) {
  }
  // Still open here means that the limit passed before the output ended.
  if (outputFd_) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t ChildProgram::peakMemory() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The number starts after the six characters of "VmHWM:", and stoull skips the blanks and
    // stops at the unit: 2048 kB gives 2097152 bytes.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;  // given in kB
  }
  return 0;
}

double ChildProgram::processorSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which is in parentheses and may hold blanks.
  const auto end = text.rfind(')');
  if (end == std::string::npos) return 0;
  // Searching for the last parenthesis copes with a name that contains one. Skipping it and the
  // blank makes the next field number 3, so 14 and 15 are user and system time in clock ticks: 150
  // + 50 at 100 ticks a second is 2.0 seconds.
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) {
      system = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int runToEnd(const ChildStart& start, std::chrono::milliseconds limit, std::string* output) {
  ChildProgram process(start);
  if (!process.started()) return -1;
  const int code = process.waitForExit(limit);
  // Copied even when the run was cut short, but left untouched when the program did not start.
  if (output != nullptr) *output = process.output();
  return code;
}

}  // namespace testsupport
