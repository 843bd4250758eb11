#pragma once

// A line's hook: a program of the machine's administrator that the service runs when
// a call to the line connects and when that connection is hung up, as
// `PROGRAM up NUMBER` and `PROGRAM down NUMBER`, with no shell in between (a test
// network brings a host's link up and down with it). A line must not be a way for
// another user to run code as this one: a hook is taken only from the service's
// files when this user owns them and nobody else may write them, and run only when
// it is an absolute path to a regular, executable file owned by this user or root
// that nobody else may write. Any thread.

#include <sys/stat.h>

#include <string>

#include "platform/ras/Ras.h"

namespace platform::ras {

// 0 when the program may be a hook; ERROR_INVALID_PARAMETER for a path that is not
// absolute or names no regular file, ERROR_ACCESS_DENIED for one that another user
// owns or may write, or that cannot be run.
[[nodiscard]] DWORD checkHookProgram(const std::string& path);

// Whether a file of the service so owned and with this mode may name hooks.
[[nodiscard]] bool hookFileTrusted(const struct stat& info);

// Runs the hook, in a process group of its own with standard input from /dev/null,
// and waits for it, at most kHookLimitMs (then ends it). 0 when it exited 0, else
// ERROR_HARDWARE_FAILURE, also for a program that checkHookProgram refuses.
inline constexpr unsigned kHookLimitMs = 60000;
[[nodiscard]] DWORD runLineHook(const std::string& program, const char* event, const std::string& number);

}  // namespace platform::ras
