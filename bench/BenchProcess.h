#pragma once

// A program the benchmarks start beside themselves (the site, the brisvane command
// for the site's registry): its standard output and error on one pipe read line by
// line, every read bounded by a deadline; killed and reaped when the object goes if
// it has not ended by then.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace bench {

struct ProcessStart {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's
  std::string directory;                                         // empty: this process's
};

class BenchProcess {
 public:
  explicit BenchProcess(const ProcessStart& start);
  BenchProcess(const BenchProcess&) = delete;
  BenchProcess& operator=(const BenchProcess&) = delete;
  ~BenchProcess();

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& output() const { return output_; }

  // The next line holding text, after the lines already looked at; none when the
  // output ends or the limit passes.
  [[nodiscard]] std::optional<std::string> waitForLine(std::string_view text, std::chrono::milliseconds limit);
  // SIGTERM, then its exit code once it has ended (-1: killed at the limit).
  int stop(std::chrono::milliseconds limit);
  int waitForExit(std::chrono::milliseconds limit);
  // Its peak resident memory so far (VmHWM), in bytes; 0 when unknown.
  [[nodiscard]] std::size_t peakMemory() const;
  // The processor time it has used so far, user and system, in seconds.
  [[nodiscard]] double processorSeconds() const;

 private:
  bool readMore(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  platform::UniqueFd output_fd_;
  std::string output_;
  std::size_t consumed_ = 0;
  bool reaped_ = false;
};

// Runs a program to its end: its exit code (-1 when it could not run or was killed
// at the limit).
int runToEnd(const ProcessStart& start, std::chrono::milliseconds limit, std::string* output = nullptr);

}  // namespace bench
