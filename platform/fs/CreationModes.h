#pragma once

// The modes this system creates folders and files with. They are written out rather
// than left to the process's umask, which may only take bits away: nothing made here
// is ever writable by anyone but its owner.

#include <sys/types.h>

namespace platform {

inline constexpr mode_t kFolderMode = 0755;
inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kProgramMode = 0755;  // a file named as a program (ProgramName.h)

}  // namespace platform
