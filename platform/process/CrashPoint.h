#pragma once

// Crash points for tests of recovery: a process whose BRISVANE_CRASH_AT names the
// point it reaches ends itself there with SIGKILL, exactly as a crash at that moment
// would end it. Without the variable (as in every real run) a crash point costs a
// look at the environment and does nothing.

namespace platform {

inline constexpr const char* kCrashAtVariable = "BRISVANE_CRASH_AT";

void crashPoint(const char* name);

}  // namespace platform
