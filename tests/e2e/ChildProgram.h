#pragma once

// The suite's child programs (a site, a site's application) are the shared ones.

#include "tests/support/ChildProgram.h"

namespace e2e {

using testing_support::ChildProgram;
using testing_support::ChildStart;
inline constexpr std::chrono::milliseconds kPatience = testing_support::kChildPatience;

}  // namespace e2e
