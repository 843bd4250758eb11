#pragma once

// Starting a program on the host: posix_spawn with the arguments, environment and
// folder given. The child starts with every signal at its default action and none
// blocked, whatever the caller has set up for itself.
//
// A suspended start forks a child that has its process id (and its own process
// group, when asked) but runs nothing of the program until the gate is opened:
// it waits, on a pipe whose only writer is this process, for one byte. When this
// process ends (or closes the gate) before that byte, the child ends without ever
// running the program. So whoever must know of the program before it can act
// (a journal, after a crash) can be told its id first.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace platform {

struct SpawnRequest {
  std::string program;                   // host path of the file to run
  std::vector<std::string> arguments;    // argv, the program's path first
  std::vector<std::string> environment;  // NAME=value entries
  std::string directory;                 // host folder to start in; empty: the caller's
  bool inheritDescriptors = false;       // false: only 0, 1 and 2 reach the child
  bool ownProcessGroup = false;          // true: the child leads a new process group
  bool suspended = false;                // true: the program waits for openGate
};

struct SpawnResult {
  pid_t pid = -1;
  int error = 0;  // errno when the program could not be started
  // Of a suspended start: the gate's writing end, and the reading end of a pipe
  // that reports the program's exec failure (an errno) or closes once it runs.
  UniqueFd gate;
  UniqueFd execReport;
};

[[nodiscard]] SpawnResult spawnProgram(const SpawnRequest& request);

// Lets a suspended child run its program and waits until it does: 0, else the errno
// of its exec (the child has then ended). Either way the gate is closed. Any
// thread; blocks only for the child's exec.
[[nodiscard]] int openGate(UniqueFd& gate, UniqueFd& execReport);

}  // namespace platform
