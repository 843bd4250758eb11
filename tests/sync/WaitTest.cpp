/*
 * Checks events and the waits on them: which handle a wait picks, which signals it takes, how long
 * it lasts and what it refuses. Most tests set events and then wait with a limit of 0, so the
 * result shows the state at that moment without blocking. An auto-reset event loses its signal to
 * the wait that succeeds on it, while a manual-reset event keeps it until reset. Where a second
 * thread takes part, its body uses events that outlive it.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/sync/Event.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Wait.h"
#include "tests/support/Imitation.h"
#include "tests/support/RowName.h"
#include "tests/sync/SyncTesting.h"

namespace {

using testsupport::autoEvent;
using testsupport::kPatience;
using testsupport::manualEvent;
using testsupport::ScopedHandle;
using testsupport::TestThread;
using testsupport::PrintTo;

// The probe is a real wait, so on an auto-reset event it takes the signal it reports: a second
// call would return false.
bool isSignalled(HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

TEST(WaitForMultipleObjects, TakesTheLowestSignalledIndexAndResetsOnlyThat) {
  // This vector owns the handles and the array holds bare copies for the wait. The copies stay
  // valid when the vector grows, because moving a ScopedHandle empties the source without closing
  // the handle.
  std::vector<ScopedHandle> owned;
  std::array<HANDLE, 4> events{};
  for (auto& event : events) {
    event = owned.emplace_back(CreateEventA(nullptr, FALSE, FALSE, nullptr)).get();
  }
  // Index 3 is set before index 1, so an answer of 1 shows that position decides and not the order
  // of the sets.
  ASSERT_TRUE(SetEvent(events[3]));
  ASSERT_TRUE(SetEvent(events[1]));

  EXPECT_EQ(WaitForMultipleObjects(4, events.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
  // The first wait took only the signal of event 1, so event 3 is still there to be found. After
  // that no signal is left and the third wait times out.
  EXPECT_EQ(WaitForMultipleObjects(4, events.data(), FALSE, 0), WAIT_OBJECT_0 + 3);
  EXPECT_EQ(WaitForMultipleObjects(4, events.data(), FALSE, 0), WAIT_TIMEOUT);
}

TEST(WaitForMultipleObjects, LeavesTheOtherSignalledEventsAlone) {
  ScopedHandle first = autoEvent(TRUE);
  ScopedHandle second = autoEvent(TRUE);
  const std::array<HANDLE, 2> events{first, second};

  // Both events are already set, so even an endless wait returns at once, with the lower index.
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), FALSE, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(isSignalled(first));
  EXPECT_TRUE(isSignalled(second));
}

TEST(WaitForMultipleObjects, AManualResetEventKeepsWinningUntilReset) {
  ScopedHandle manual = manualEvent(TRUE);
  ScopedHandle automatic = autoEvent(TRUE);
  const std::array<HANDLE, 2> events{manual, automatic};

  // The manual event at index 0 keeps its signal and hides the other in all three rounds. The
  // automatic event's signal is not touched, so it is still there for one wait after the reset.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(WaitForMultipleObjects(2, events.data(), FALSE, 0), WAIT_OBJECT_0) << "round " << round;
  }
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), FALSE, 0), WAIT_TIMEOUT);
}

// One kind of event and the results of two waits in a row. The second result tells the kinds
// apart, because it shows whether the first wait used up the signal.
struct EventRow {
  const char* name;
  BOOL manualReset;
  BOOL initialState;
  int sets;               // SetEvent calls before the waits
  DWORD firstWait;
  DWORD secondWait;
};

class EventStates : public ::testing::TestWithParam<EventRow> {};

TEST_P(EventStates, WaitsSeeTheEventAsItsKindSays) {
  const EventRow& row = GetParam();
  ScopedHandle event(CreateEventA(nullptr, row.manualReset, row.initialState, nullptr));
  ASSERT_NE(event.get(), nullptr);
  for (int i = 0; i < row.sets; ++i) {
    ASSERT_TRUE(SetEvent(event));
  }
  EXPECT_EQ(WaitForSingleObject(event, 0), row.firstWait);
  EXPECT_EQ(WaitForSingleObject(event, 0), row.secondWait);
}

// An event holds one signal, not a count: two sets of an auto-reset event satisfy the first wait,
// and the second times out. A manual event set once satisfies both.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventStates,
    ::testing::Values(EventRow{"AutoUnsignalled", FALSE, FALSE, 0, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      EventRow{"AutoInitiallySet", FALSE, TRUE, 0, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      EventRow{"AutoSetTwiceCountsOnce", FALSE, FALSE, 2, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      EventRow{"ManualUnsignalled", TRUE, FALSE, 0, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      EventRow{"ManualInitiallySet", TRUE, TRUE, 0, WAIT_OBJECT_0, WAIT_OBJECT_0},
                      EventRow{"ManualStaysSet", TRUE, FALSE, 1, WAIT_OBJECT_0, WAIT_OBJECT_0}),
    testsupport::RowName());

TEST(Events, ResetClearsAManualEventSetManyTimes) {
  ScopedHandle event = manualEvent();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(SetEvent(event));
  }
  // One reset clears the event however often it was set.
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(Events, NamedEventsAreRefused) {
  SKIP_WHERE_THE_SYSTEM_ANSWERS("the system shares named events between processes");
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Global\\shared"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Events, CEventIsAnAutoResetEventByDefault) {
  CEvent event;
  ASSERT_NE(static_cast<HANDLE>(event), nullptr);
  EXPECT_FALSE(event.Lock(0));
  ASSERT_TRUE(event.SetEvent());
  // The lock succeeds once and takes the signal, so the next one fails.
  EXPECT_TRUE(event.Lock(0));
  EXPECT_FALSE(event.Lock(0));

  // This event starts set and is manual-reset, so locking it twice succeeds and only the reset
  // clears it.
  CEvent manual(TRUE, TRUE);
  EXPECT_TRUE(manual.Lock(0));
  EXPECT_TRUE(manual.Lock(0));
  ASSERT_TRUE(manual.ResetEvent());
  EXPECT_FALSE(manual.Lock(0));
}

TEST(Events, OneSetWakesOneOfTwoWaiters) {
  ScopedHandle event = autoEvent();
  ScopedHandle woke = autoEvent();
  std::atomic<int> wakes{0};
  // The exit code is not checked; the wake count and the event woke carry the result.
  auto waiter = [&]() -> UINT {
    if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) {
      return 1;
    }
    wakes.fetch_add(1);
    SetEvent(woke);
    return 0;
  };
  TestThread first(waiter);
  TestThread second(waiter);

  // It does not matter whether the waiters are already waiting: the event stays set until one of
  // them takes it.
  ASSERT_TRUE(SetEvent(event));
  ASSERT_EQ(WaitForSingleObject(woke, kPatience), WAIT_OBJECT_0);
  // The wait above used up the first announcement, so a second one here would mean that a single
  // set had freed both threads.
  EXPECT_EQ(WaitForSingleObject(woke, 100), WAIT_TIMEOUT);
  EXPECT_EQ(wakes.load(), 1);

  ASSERT_TRUE(SetEvent(event));
  ASSERT_EQ(WaitForSingleObject(woke, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(wakes.load(), 2);
  const std::array<HANDLE, 2> threads{first.handle(), second.handle()};
  // With wait-all, success means that both threads have ended.
  EXPECT_EQ(WaitForMultipleObjects(2, threads.data(), TRUE, kPatience), WAIT_OBJECT_0);
}

TEST(Events, ASetFromAnotherThreadEndsAnEndlessWait) {
  ScopedHandle event = autoEvent();
  // The set may come before or after the wait begins. An early one is kept by the event, so
  // neither order loses it.
  TestThread setter([&]() -> UINT { return SetEvent(event) ? 0 : 1; });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
}

// The parameter is a limit in milliseconds. A limit of 0 must time out as well, without blocking
// being required.
class WaitLimits : public ::testing::TestWithParam<DWORD> {};

// Only the lower bound is checked: a loaded machine may return late, never early.
TEST_P(WaitLimits, TimeOutNoSoonerThanTheLimit) {
  const DWORD limit = GetParam();
  ScopedHandle first = autoEvent();
  ScopedHandle second = manualEvent();
  const std::array<HANDLE, 2> events{first, second};

  // The clock is read before the wait, so the measured span covers all of it. None of the events
  // is ever set, so each of the three kinds of wait can end only by its limit.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(first, limit), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(limit));

  started = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), FALSE, limit), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(limit));

  started = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), TRUE, limit), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(limit));
}

INSTANTIATE_TEST_SUITE_P(Limits, WaitLimits, ::testing::Values(0u, 1u, 25u, 120u),
                         [](const ::testing::TestParamInfo<DWORD>& limit) { return std::to_string(limit.param) + "ms"; });

TEST(WaitForMultipleObjects, WaitAllNeedsEveryHandleAndTakesThemAll) {
  ScopedHandle first = autoEvent();
  ScopedHandle second = autoEvent();
  const std::array<HANDLE, 2> events{first, second};

  ASSERT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), TRUE, 30), WAIT_TIMEOUT);
  // The probe takes the signal that it finds, which is why first is set again before the next
  // wait.
  EXPECT_TRUE(isSignalled(first)) << "a wait-all that timed out took a signal";

  ASSERT_TRUE(SetEvent(first));
  ASSERT_TRUE(SetEvent(second));
  // With both set, the wait succeeds at once and takes the two signals together.
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), TRUE, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(isSignalled(first));
  EXPECT_FALSE(isSignalled(second));
}

TEST(WaitForMultipleObjects, WaitAllEndsWhenTheLastHandleIsSetElsewhere) {
  // This one is set from the start, so the wait depends on the other thread alone.
  ScopedHandle first = manualEvent(TRUE);
  ScopedHandle second = autoEvent();
  const std::array<HANDLE, 2> events{first, second};
  TestThread setter([&]() -> UINT { return SetEvent(second) ? 0 : 1; });
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), TRUE, kPatience), WAIT_OBJECT_0);
}

TEST(WaitForMultipleObjects, RefusesBadArguments) {
  ScopedHandle event = autoEvent(TRUE);
  // The value is kept after the close to serve as a handle that once was valid.
  const HANDLE closed = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  const std::array<HANDLE, 2> twice{event, event};
  // One handle more than a single wait accepts. They are all the same live event, so only the
  // count is wrong.
  const std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event.get());
  const HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FFFFFF0));

  struct Row {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    BOOL waitAll;
    DWORD error;
  };
  // Each row breaks one rule and keeps the rest in order; the row with no handles, for example,
  // still passes a usable array.
  const std::vector<Row> rows{{
      {"no handles", 0, twice.data(), FALSE, ERROR_INVALID_PARAMETER},
#if !defined(_WIN32)  // the system faults on a null array
      {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
#endif
      {"above the maximum", MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"closed handle", 1, &closed, FALSE, ERROR_INVALID_HANDLE},
      {"unknown handle", 1, &bogus, FALSE, ERROR_INVALID_HANDLE},
      {"wait-all on one handle twice", 2, twice.data(), TRUE, ERROR_INVALID_PARAMETER},
  }};
  for (const Row& row : rows) {
    // Wine takes a repeated handle in a wait-all (and the signal with it); Windows refuses it.
    if (row.waitAll && testsupport::underWine()) continue;
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(row.count, row.handles, row.waitAll, 0), WAIT_FAILED) << row.name;
    EXPECT_EQ(GetLastError(), row.error) << row.name;
  }
  // The event was created set and the refused waits must have left it so. Wait-any accepts the
  // same handle twice and reports the first position.
  EXPECT_EQ(WaitForMultipleObjects(2, twice.data(), FALSE, 0), WAIT_OBJECT_0)
      << "a refused wait took the signal, or wait-any refused a repeated handle";
}

TEST(Handles, AreNeverHandedOutTwiceAndCloseOnce) {
  SKIP_WHERE_THE_SYSTEM_ANSWERS("the system hands a closed handle's value out again");
  // Keeps the value of every handle made, including the closed ones, so an insert fails as soon as
  // a value comes back.
  std::set<HANDLE> seen;
  for (int i = 0; i < 100; ++i) {
    const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(seen.insert(event).second) << "handle reused";
    EXPECT_TRUE(CloseHandle(event));
    SetLastError(0);
    // The second close must fail, and so must a set through the closed handle.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(event));
  }
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

}  // namespace
