#pragma once

// The brisvane command run as an operator runs it, as a console on a machine of its
// own: a fresh machine root and a current directory for the package's check run.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"
#include "tests/support/RunProgram.h"

namespace testsupport {

class ConsoleMachine {
 public:
  ConsoleMachine();
  ConsoleMachine(const ConsoleMachine&) = delete;
  ConsoleMachine& operator=(const ConsoleMachine&) = delete;
  ~ConsoleMachine();

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] std::string driveC() const { return root_ + "/drives/c"; }
  // Runs `brisvane <arguments>` to its end, with standard input given.
  [[nodiscard]] ProgramResult brisvane(const std::vector<std::string>& arguments, const std::string& input = "") const;
  // Starts `brisvane <arguments>` in a process of its own, for a test that acts on
  // the site (or the console) while it runs.
  [[nodiscard]] std::unique_ptr<ChildProgram> start(const std::vector<std::string>& arguments) const;
  // The argv and environment of that run, for a test that starts it itself.
  [[nodiscard]] std::vector<std::string> commandLine(const std::vector<std::string>& arguments) const;
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment() const;

 private:
  std::string root_;
  std::string work_;
};

// Starts the machine's command with its standard output and error on the terminal,
// and its standard input too when the person answers there (else /dev/null): its
// process id, -1 (and a failed test) when it could not be started.
[[nodiscard]] pid_t startOnTerminal(const ConsoleMachine& console, const std::vector<std::string>& arguments,
                                    int terminal, bool answering = false);
// Waits for the process to end: its exit code, -1 when it did not exit normally.
int exitStatusOf(pid_t pid);

// The lines of a text, without their line ends.
[[nodiscard]] std::vector<std::string> linesOf(const std::string& text);

}  // namespace testsupport
