#include <gtest/gtest.h>

#include <chrono>

#include "platform/sync/Deadline.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The milliseconds a system wait is given never end it before the deadline, and
// a deadline no DWORD can hold is a long wait, never an endless one.
TEST(MillisecondsUntil, RoundsUpAndNeverTurnsAFarDeadlineIntoNone) {
  EXPECT_EQ(platform::millisecondsUntil(std::nullopt), INFINITE);
  EXPECT_EQ(platform::millisecondsUntil(Clock::now() - 1s), 0u);
  // Waiting the milliseconds given from the moment they were counted reaches the
  // deadline: a half millisecond left is a whole one, not none.
  const auto deadline = Clock::now() + 10500us;
  const DWORD given = platform::millisecondsUntil(deadline);
  EXPECT_GE(Clock::now() + std::chrono::milliseconds(given), deadline);
  EXPECT_LE(given, 11u);
  EXPECT_EQ(platform::millisecondsUntil(Clock::now() + std::chrono::hours(24 * 60)), INFINITE - 1);
}

}  // namespace
