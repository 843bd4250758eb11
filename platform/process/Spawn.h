#pragma once

// Starting a program on the host: posix_spawn with the arguments, environment and
// folder given. The child starts with every signal at its default action and none
// blocked, whatever the caller has set up for itself.

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct SpawnRequest {
  std::string program;                   // host path of the file to run
  std::vector<std::string> arguments;    // argv, the program's path first
  std::vector<std::string> environment;  // NAME=value entries
  std::string directory;                 // host folder to start in; empty: the caller's
  bool inheritDescriptors = false;       // false: only 0, 1 and 2 reach the child
  bool ownProcessGroup = false;          // true: the child leads a new process group
};

struct SpawnResult {
  pid_t pid = -1;
  int error = 0;  // errno when the program could not be started
};

[[nodiscard]] SpawnResult spawnProgram(const SpawnRequest& request);

}  // namespace platform
