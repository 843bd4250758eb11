#pragma once

// The programs these tests start beside themselves are the shared child programs.

#include "tests/support/ChildProgram.h"

namespace testsupport {

using namespace std::chrono_literals;
using ProgramStart = ChildStart;
using RunningProgram = ChildProgram;

}  // namespace testsupport
