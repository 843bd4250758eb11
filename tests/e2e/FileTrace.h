#pragma once

// The file calls of a site and of the programs it starts, as strace records them,
// read back into calls with their paths, in the order they were made.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct TracedCall {
  pid_t pid = 0;
  std::string name;  // "openat", "fsync", "renameat2"...
  // The quoted arguments in order, a relative one joined to the folder descriptor
  // before it (so every path is a host path); other quoted data (a write's bytes) too.
  std::vector<std::string> names;
  std::vector<std::string> descriptors;  // the paths of the descriptor arguments, in order
  std::string returned;                  // the path of a descriptor it returned, if any
  std::string flags;                     // the arguments' text, for O_CREAT and the like
  long result = 0;
  std::string text;  // the whole line, for failure messages
};

// The strace command line that records the calls into `file` (see readFileTrace),
// of the traced program's processes and threads.
[[nodiscard]] std::vector<std::string> fileTracer(const std::string& file);
// The same for the program's first thread alone, killed (SIGKILL) at its `syncs`th
// call of fsync or fdatasync: as a power cut there would leave it.
[[nodiscard]] std::vector<std::string> fileTracerKillingAtSync(const std::string& file, int syncs);

// The calls that succeeded, each in one piece; none when the file cannot be read.
[[nodiscard]] std::optional<std::vector<TracedCall>> readFileTrace(const std::string& file);

// The environment a traced program needs beside its own: LeakSanitizer, in the
// sanitizer builds, cannot run under a tracer and would fail every program at its end.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> tracedEnvironment();

// The process that the tracer started (the traced program), 0 while there is none.
[[nodiscard]] pid_t tracedChild(pid_t tracer);

}  // namespace testsupport
