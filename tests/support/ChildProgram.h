#pragma once

// A program running beside a test or a benchmark (a site, a site's application, a
// helper copy of the test itself): its standard output (and error) on one pipe that
// is read line by line, every read bounded by a deadline. It is killed and reaped
// when the object goes, if it has not ended by then. Used from one thread.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace testsupport {

using namespace std::chrono_literals;

// Processes are slow under the sanitizers: every wait allows this much by default.
inline constexpr std::chrono::milliseconds kChildPatience = 60s;

struct ChildStart {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's
  std::vector<std::string> unset;                                // taken out of this process's
  std::string directory;                                         // its current directory; empty: ours
  bool errorsToo = true;                                         // standard error on the same pipe
  // A process group of its own: signals meant for ours (a hang-up and continue sent
  // to a group left without a parent outside it, a kill of the group) never reach it.
  bool ownProcessGroup = false;
};

class ChildProgram {
 public:
  explicit ChildProgram(const ChildStart& start);
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram();

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Everything it has written so far that has been read.
  [[nodiscard]] const std::string& output() const { return output_; }

  // The next line (without its newline) holding `text`, after every line already
  // looked at; none when the output ends or the limit passes first.
  [[nodiscard]] std::optional<std::string> waitForLine(std::string_view text,
                                                       std::chrono::milliseconds limit = kChildPatience);
  // Asks it to stop (SIGTERM), then as waitForExit.
  int stop(std::chrono::milliseconds limit = kChildPatience);
  // Reads its output to the end and reaps it: its exit code, or -1 when it did not
  // exit normally or the limit passed (it is then killed).
  int waitForExit(std::chrono::milliseconds limit = kChildPatience);

  // Its peak resident memory so far (VmHWM), in bytes; 0 when unknown.
  [[nodiscard]] std::size_t peakMemory() const;
  // The processor time it has used so far, user and system, in seconds.
  [[nodiscard]] double processorSeconds() const;

 private:
  bool readMore(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  platform::UniqueFd outputFd_;
  std::string output_;
  std::size_t consumed_ = 0;  // lines before this offset have been looked at
  bool reaped_ = false;
};

// Runs a program to its end: its exit code (-1 when it could not run or was killed
// at the limit), and what it printed.
int runToEnd(const ChildStart& start, std::chrono::milliseconds limit, std::string* output = nullptr);

}  // namespace testsupport
