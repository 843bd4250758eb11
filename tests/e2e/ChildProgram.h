#pragma once

// The suite's child programs (a site, a site's application) are the shared ones.

#include "tests/support/ChildProgram.h"

namespace testsupport {

inline constexpr std::chrono::milliseconds kPatience = kChildPatience;

}  // namespace testsupport
