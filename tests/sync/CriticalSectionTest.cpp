/*
 * Checks that a critical section counts its owner's entries and keeps other threads out until the
 * last one is left. One test probes it from short-lived threads, one blocks a waiter on it, and
 * one has two threads race on a plain counter under the class wrapper. Events and thread handles
 * order the steps.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/sync/CriticalSection.h"
#include "platform/sync/Wait.h"
#include "tests/sync/SyncTesting.h"

namespace {

using testsupport::autoEvent;
using testsupport::kPatience;
using testsupport::ScopedHandle;
using testsupport::TestThread;

// Runs one TryEnterCriticalSection on another thread (leaving again at once).
bool otherThreadCanEnter(CRITICAL_SECTION& section) {
  std::atomic<bool> entered{false};
  TestThread probe([&]() -> UINT {
    if (TryEnterCriticalSection(&section)) {
      entered = true;
      LeaveCriticalSection(&section);
    }
    return 0;
  });
  // The probe must have ended before its answer is read; it never blocks, since it only tries the
  // section.
  EXPECT_EQ(WaitForSingleObject(probe.handle(), kPatience), WAIT_OBJECT_0);
  return entered.load();
}

TEST(CriticalSection, IsHeldUntilTheOwnerLeavesAsOftenAsItEntered) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the owner enters again";
  LeaveCriticalSection(&section);

  // Three entries less one leave make two, so the section is still held; it opens only after two
  // more leaves.
  EXPECT_FALSE(otherThreadCanEnter(section));
  LeaveCriticalSection(&section);
  EXPECT_FALSE(otherThreadCanEnter(section));
  LeaveCriticalSection(&section);
  EXPECT_TRUE(otherThreadCanEnter(section));
  DeleteCriticalSection(&section);
}

TEST(CriticalSection, EnterWaitsForTheOwnerToLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  ScopedHandle entered = autoEvent();
  EnterCriticalSection(&section);
  TestThread waiter([&]() -> UINT {
    EnterCriticalSection(&section);
    SetEvent(entered);
    LeaveCriticalSection(&section);
    return 0;
  });
  // The waiter sets the event only from inside the section, so a timeout here means it is still
  // shut out.
  EXPECT_EQ(WaitForSingleObject(entered, 50), WAIT_TIMEOUT);
  LeaveCriticalSection(&section);
  EXPECT_EQ(WaitForSingleObject(entered, kPatience), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(waiter.handle(), kPatience), WAIT_OBJECT_0);
  DeleteCriticalSection(&section);
}

// Nested Lock calls on two threads: every increment lands (ThreadSanitizer checks
// the exclusion too).
TEST(CCriticalSection, NestedLocksExcludeOtherThreads) {
  CCriticalSection lock;
  int counter = 0;
  constexpr int kRounds = 20'000;
  auto work = [&]() -> UINT {
    for (int i = 0; i < kRounds; ++i) {
      lock.Lock();
      lock.Lock();
      ++counter;
      lock.Unlock();
      lock.Unlock();
    }
    return 0;
  };
  {
    // The inner block ends by joining both threads, so the plain int is read below with no writer
    // left.
    TestThread first(work);
    TestThread second(work);
  }
  EXPECT_EQ(counter, 2 * kRounds);
}

}  // namespace
