#pragma once

// A program running beside the test: started with its standard output on a pipe
// that the test reads line by line, each read bounded by a deadline. It is killed
// and reaped when the object goes, if it has not ended by then.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace processtest {

using namespace std::chrono_literals;

struct ProgramStart {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's
  std::vector<std::string> unset;                                // taken out of this process's
};

class RunningProgram {
 public:
  explicit RunningProgram(const ProgramStart& start);
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool started() const { return pid_ > 0; }
  // Everything it has written so far.
  [[nodiscard]] const std::string& output() const { return output_; }

  // The next line (without its newline) that contains `text`, reading as needed;
  // none when the output ends or the limit passes first.
  [[nodiscard]] std::optional<std::string> waitForLine(std::string_view text, std::chrono::milliseconds limit = 10s);
  // Reads to the end of its output and reaps it: its exit code, or -1 when it did
  // not exit normally or the limit passed (it is then killed).
  [[nodiscard]] int waitForExit(std::chrono::milliseconds limit = 10s);

 private:
  bool readMore(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  platform::UniqueFd output_fd_;
  std::string output_;
  std::size_t consumed_ = 0;  // lines before this offset have been looked at
  bool reaped_ = false;
};

}  // namespace processtest
