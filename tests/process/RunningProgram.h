#pragma once

// The programs these tests start beside themselves are the shared child programs.

#include "tests/support/ChildProgram.h"

namespace processtest {

using namespace std::chrono_literals;
using ProgramStart = testing_support::ChildStart;
using RunningProgram = testing_support::ChildProgram;

}  // namespace processtest
