#pragma once

// Which file a program name stands for.
//
// The name is a path: a Windows path mapped onto the machine root, or a host path
// as it is (one that begins with "/"), relative to the current directory when it is
// not absolute. A name read from a command line is taken as the platform takes it:
// a bare name (no folder in it) is looked for in the current directory, then in
// each folder of PATH, and a name without an extension is tried as it is, then
// with ".exe" added. Any thread; the current directory and PATH are read at the
// call.

#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace platform {

struct ProgramLookup {
  std::string hostPath;  // empty when nothing was found
  DWORD error = 0;       // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED
};

enum class ProgramNameFrom {
  CommandLine,      // searched for, ".exe" assumed
  ApplicationName,  // the file exactly as named
};

[[nodiscard]] ProgramLookup findProgram(std::string_view name, ProgramNameFrom from);

}  // namespace platform
