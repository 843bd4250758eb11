#pragma once

// Runs a program to its end, feeding it standard input and collecting what it
// writes, with a generous deadline (the child is killed when it passes).

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not exit normally (killed, or never started)
  std::string out;
  std::string err;
};

struct ProgramRun {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's
  std::vector<std::string> unset;                                // taken out of this process's
  std::string input;
  int timeoutMs = 10000;
};

[[nodiscard]] ProgramResult runProgram(const ProgramRun& run);

#ifdef BRISVANE_BINARY_DIR  // defined for the test programs, not for this support library
// The brisvane command of this build.
[[nodiscard]] inline std::string brisvaneBinary() { return std::string(BRISVANE_BINARY_DIR) + "/bin/brisvane"; }
#endif

}  // namespace testsupport
