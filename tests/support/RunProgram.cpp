/*
 * Starts a child process with its three standard streams on pipes and serves them all from one
 * poll loop. Serving them together matters: a child that fills one output pipe stalls until
 * someone reads it. The loop ends when both outputs are closed, the deadline passes or poll fails;
 * in the last two cases the child is killed. It is then reaped for its exit code.
 */
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testsupport {
namespace {

class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps the pipe ends out of the child except for the copies that dup2 puts on
    // 0, 1 and 2. A stray write end there would hold back the end of input.
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  [[nodiscard]] int read() const { return fds_[0]; }
  [[nodiscard]] int write() const { return fds_[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }

 private:
  void closeEnd(int end) {
    if (fds_[end] >= 0) close(fds_[end]);
    // The -1 makes a repeated close harmless and tells the poll loop that input is finished.
    fds_[end] = -1;
  }
  int fds_[2];
};

std::vector<std::string> mergedEnvironment(const ProgramRun& run) {
  const auto& extra = run.environment;
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool dropped = false;
    // The "=" is part of the comparison, so replacing PATH drops "PATH=/bin" but keeps
    // "PATHEXT=x".
    for (const auto& [name, value] : extra) dropped = dropped || text.rfind(name + "=", 0) == 0;
    for (const std::string& name : run.unset) dropped = dropped || text.rfind(name + "=", 0) == 0;
    if (!dropped) out.push_back(text);
  }
  // Added values come last and are not checked against unset, so a name in both lists ends up set.
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is used. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProgramResult runProgram(const ProgramRun& run) {
  ProgramResult result;
  Pipe input, output, errors;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read(), 0);
  posix_spawn_file_actions_adddup2(&actions, output.write(), 1);
  posix_spawn_file_actions_adddup2(&actions, errors.write(), 2);
  std::vector<std::string> argv = run.argv;
  std::vector<std::string> env = mergedEnvironment(run);
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envPointers = pointers(env);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns its error number, so the message uses that rather than errno; exitCode
    // keeps its -1.
    result.err = std::string("cannot start ") + argv.front() + ": " + std::strerror(spawned);
    return result;
  }
  // The parent gives up the child's ends. If it kept the write ends of the outputs, reading them
  // would never reach the end.
  input.closeRead();
  output.closeWrite();
  errors.closeWrite();

  // A child may exit without reading its input; the write then fails with EPIPE instead of raising
  // a signal. The setting holds for the whole process and stays after the return.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  // Without input the pipe is closed at once, so the child reads the end of input straight away.
  if (run.input.empty()) input.closeWrite();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.timeoutMs);
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({output.read(), POLLIN, 0});
    if (errOpen) fds.push_back({errors.read(), POLLIN, 0});
    if (input.write() >= 0) fds.push_back({input.write(), POLLOUT, 0});
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (const pollfd& fd : fds) {
      // Entries start with revents 0, so after a timeout or an interrupted poll they are all
      // skipped and the deadline is looked at again.
      if (fd.revents == 0) continue;
      if (fd.fd == input.write()) {
        const ssize_t put = ::write(fd.fd, run.input.data() + written, run.input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        // Closing after the last byte gives the child its end of input; a failed write ends the
        // feeding too.
        if (put < 0 || written == run.input.size()) input.closeWrite();
        continue;
      }
      char buffer[4096];
      const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
      std::string& sink = fd.fd == output.read() ? result.out : result.err;
      if (got > 0) {
        // Zero bytes mean the stream was closed; an interrupted read leaves it open for the next
        // turn.
        sink.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        (fd.fd == output.read() ? outOpen : errOpen) = false;
      }
    }
  }
  if (outOpen || errOpen) {
    kill(pid, SIGKILL);
    result.err += "\n[killed: no end within the deadline]";
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testsupport
