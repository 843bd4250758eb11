#pragma once

// A program running beside the test (a site, a site's application): its standard
// output and error go to one pipe that the test reads line by line, every read
// bounded by a deadline. It is killed and reaped when the object goes, if it has
// not ended by then. Used from one thread.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace e2e {

using namespace std::chrono_literals;

// Processes are slow under the sanitizers: every wait of the suite allows this much.
inline constexpr std::chrono::milliseconds kPatience = 60s;

struct ChildStart {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's
  std::string directory;                                         // its current directory; empty: ours
};

class ChildProgram {
 public:
  explicit ChildProgram(const ChildStart& start);
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram();

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Everything it has written so far that the test has read.
  [[nodiscard]] const std::string& output() const { return output_; }

  // The next line (without its newline) holding `text`, after every line already
  // looked at; none when the output ends or the limit passes first.
  [[nodiscard]] std::optional<std::string> waitForLine(std::string_view text,
                                                       std::chrono::milliseconds limit = kPatience);
  // Asks it to stop (SIGTERM), reads its output to the end and reaps it: its exit
  // code, or -1 when it did not exit normally or the limit passed (it is then killed).
  int stop(std::chrono::milliseconds limit = kPatience);
  // As stop, without asking.
  int waitForExit(std::chrono::milliseconds limit = kPatience);

 private:
  bool readMore(std::chrono::steady_clock::time_point deadline);
  int reap();

  pid_t pid_ = -1;
  platform::UniqueFd outputFd_;
  std::string output_;
  std::size_t consumed_ = 0;  // lines before this offset have been looked at
  bool reaped_ = false;
};

}  // namespace e2e
