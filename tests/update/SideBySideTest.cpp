#include "update/SideBySide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

using brisvane::SideWorker;
using brisvane::sideBySide;

// Every item is worked on exactly once, whatever the number of threads.
TEST(SideBySide, WorksOnEveryItemOnce) {
  for (const std::size_t threads : {0u, 1u, 4u, 64u}) {
    std::vector<std::atomic<int>> seen(1000);
    const bool whole = sideBySide(seen.size(), threads, [&]() -> SideWorker {
      return [&](std::size_t index) {
        ++seen[index];
        return true;
      };
    });
    EXPECT_TRUE(whole) << threads;
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i << ", " << threads;
  }
}

// One item that fails stops the work and is told; one that throws reaches the caller
// after every thread has stopped, never ending the process.
TEST(SideBySide, AFailureStopsTheWorkAndAnExceptionReachesTheCaller) {
  EXPECT_FALSE(sideBySide(1000, 4, []() -> SideWorker { return [](std::size_t index) { return index != 7; }; }));
  std::atomic<int> running{0};
  EXPECT_THROW(sideBySide(1000, 4,
                          [&]() -> SideWorker {
                            return [&](std::size_t index) {
                              ++running;
                              if (index == 7) throw std::runtime_error("no buffer");
                              --running;
                              return true;
                            };
                          }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 1);  // only the one that threw is left counted: the others ended
}

}  // namespace
