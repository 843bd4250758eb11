#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/sync/Clock.h"

namespace {

constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;

// The POSIX backend's counts can be moved, so that a test sees the wrap; the
// system's cannot.
#if !defined(_WIN32)
// With the long count moved on by whole wraps, it keeps its high half and the 32-bit
// count read between two long counts is still the low half of a value between them.
TEST(TickCount, IsTheLowHalfOfTheLongCount) {
  for (const std::uint64_t wraps : {0u, 1u, 5u}) {
    const std::uint64_t unshifted = GetTickCount64();
    const auto shift = static_cast<std::int64_t>(wraps * kWrap);
    platform::adjustTickCount(shift);
    const std::uint64_t before = GetTickCount64();
    const DWORD now = GetTickCount();
    const std::uint64_t after = GetTickCount64();
    platform::adjustTickCount(-shift);

    EXPECT_GE(before, unshifted + wraps * kWrap) << wraps;
    EXPECT_LE(static_cast<DWORD>(now - static_cast<DWORD>(before)), static_cast<DWORD>(after - before))
        << wraps;
  }
}

// The count is moved to just before 2^32 ms; across the wrap the 32-bit value starts
// again from 0 and a DWORD difference still gives the time that passed.
TEST(TickCount, WrapsAsAnUnsigned32BitCount) {
  const auto shift = static_cast<std::int64_t>(kWrap - 300) - static_cast<std::int64_t>(GetTickCount64());
  platform::adjustTickCount(shift);
  const DWORD before = GetTickCount();
  Sleep(600);
  const DWORD after = GetTickCount();
  const std::uint64_t longAfter = GetTickCount64();
  platform::adjustTickCount(-shift);

  EXPECT_GE(longAfter, kWrap);
  EXPECT_EQ(after, static_cast<DWORD>(longAfter - (longAfter - after) % kWrap));
  EXPECT_LT(after, 0x8000'0000u) << "the 32-bit count did not start again from 0";
  const DWORD elapsed = after - before;
  EXPECT_GE(elapsed, 600u);
  EXPECT_LT(elapsed, 0x8000'0000u);
}
#endif

TEST(Sleep, LastsAtLeastItsTime) {
  for (const DWORD ms : {0u, 1u, 40u}) {
    const auto started = std::chrono::steady_clock::now();
    Sleep(ms);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(ms)) << ms;
  }
}

}  // namespace
