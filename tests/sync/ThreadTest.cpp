/*
 * Checks the life of a thread through its handle: exit codes, suspend counts, priorities, and who
 * deletes the thread object. Most bodies wait for an event, so the test decides when they go on,
 * and the thread handle then tells it that they have ended. TestThread keeps its object and joins
 * when destroyed, while the AfxBeginThread tests work with the raw object and its auto-delete
 * flag. Events are declared before the threads that use them, so they are closed only after the
 * join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sync/Event.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Thread.h"
#include "platform/sync/Wait.h"
#include "platform/sync/WinThread.h"
#include "tests/sync/SyncTesting.h"

namespace {

using testsupport::autoEvent;
using testsupport::kPatience;
using testsupport::manualEvent;
using testsupport::ScopedHandle;
using testsupport::TestThread;

// SuspendThread and ResumeThread return a count, so failure is the one value no count takes: all
// bits set, 0xFFFFFFFF.
constexpr DWORD kFailed = static_cast<DWORD>(-1);

TEST(Threads, TheHandleIsSignalledWhenTheProcedureReturnsAndStaysSo) {
  ScopedHandle go = manualEvent();
  TestThread thread([&]() -> UINT {
    WaitForSingleObject(go, INFINITE);
    return 42;
  });
  ASSERT_NE(thread.get(), nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.handle(), &code));
  // The body cannot have returned yet, as it still waits for go; the zero-length wait below
  // confirms it from the handle.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), WAIT_TIMEOUT);

  ASSERT_TRUE(SetEvent(go));
  ASSERT_EQ(WaitForSingleObject(thread.handle(), kPatience), WAIT_OBJECT_0);
  // A second wait succeeds because waiting on a thread handle does not use up its signal, unlike
  // an auto-reset event.
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread.handle(), &code));
  EXPECT_EQ(code, 42u);
}

TEST(Threads, TheThreadIdIsTheOneTheThreadSees) {
  std::atomic<DWORD> seen{0};
  TestThread thread([&]() -> UINT {
    seen = GetCurrentThreadId();
    return 0;
  });
  // The id is stored by the body, so it is read only after the thread has ended.
  ASSERT_EQ(WaitForSingleObject(thread.handle(), kPatience), WAIT_OBJECT_0);
  EXPECT_NE(thread.get()->m_nThreadID, 0u);
  EXPECT_EQ(seen.load(), thread.get()->m_nThreadID);
  EXPECT_NE(seen.load(), GetCurrentThreadId());
}

TEST(Threads, SuspendAndResumeReturnThePreviousCount) {
  ScopedHandle go = manualEvent();
  TestThread thread([&]() -> UINT { return WaitForSingleObject(go, INFINITE); });
  const HANDLE handle = thread.handle();

  // Each call returns the count it found. From 0, two suspends return 0 and 1 and leave 2; two
  // resumes return 2 and 1 and leave 0, and only then does the thread run.
  EXPECT_EQ(SuspendThread(handle), 0u);
  EXPECT_EQ(SuspendThread(handle), 1u);
  EXPECT_EQ(ResumeThread(handle), 2u);
  EXPECT_EQ(ResumeThread(handle), 1u);
  EXPECT_EQ(ResumeThread(handle), 0u) << "resuming a running thread changes nothing";

  ASSERT_TRUE(SetEvent(go));
  ASSERT_EQ(WaitForSingleObject(handle, kPatience), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_EQ(SuspendThread(handle), kFailed) << "an ended thread cannot be suspended";
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(ResumeThread(handle), 0u) << "an ended thread has nothing to resume";
}

TEST(Threads, CallsOnHandlesThatAreNotThreadsFail) {
  ScopedHandle event = autoEvent();
  DWORD code = 0;
  // The event is a live handle of the wrong kind and the null is no handle at all; both must fail
  // in the same way.
  for (const HANDLE handle : {event.get(), static_cast<HANDLE>(nullptr)}) {
    SetLastError(0);
    EXPECT_EQ(SuspendThread(handle), kFailed);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ResumeThread(handle), kFailed);
    EXPECT_FALSE(SetThreadPriority(handle, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_FALSE(GetExitCodeThread(handle, &code));
  }
}

TEST(Threads, ACreateSuspendedBodyStartsOnlyWhenTheCountReachesZero) {
  ScopedHandle began = manualEvent();
  TestThread thread(
      [&]() -> UINT {
        SetEvent(began);
        return 0;
      },
      CREATE_SUSPENDED);
  const HANDLE handle = thread.handle();
  EXPECT_NE(thread.get()->m_nThreadID, 0u);

  // Creation counts as one suspend. This call finds 1 and makes it 2, and the resume after it
  // finds 2 and leaves 1, so the body has still not begun and the wait on began times out.
  EXPECT_EQ(SuspendThread(handle), 1u);
  EXPECT_EQ(ResumeThread(handle), 2u);
  EXPECT_EQ(WaitForSingleObject(began, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // This resume finds 1 and leaves 0, which is what lets the body start.
  EXPECT_EQ(ResumeThread(handle), 1u);
  EXPECT_EQ(WaitForSingleObject(began, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(handle, kPatience), WAIT_OBJECT_0);
}

// The worker counts and announces every turn; while it is suspended no turn passes.
TEST(Threads, ASuspendedThreadReallyStops) {
  ScopedHandle tick = autoEvent();
  ScopedHandle stop = manualEvent();
  std::atomic<std::uint64_t> turns{0};
  TestThread thread([&]() -> UINT {
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
      // Relaxed order is enough, because the count guards no other data.
      turns.fetch_add(1, std::memory_order_relaxed);
      SetEvent(tick);
    }
    return 7;
  });
  const HANDLE handle = thread.handle();
  // One tick proves the loop is running, so the stop below hits a working thread and not one that
  // has yet to start.
  ASSERT_EQ(WaitForSingleObject(tick, kPatience), WAIT_OBJECT_0);

  ASSERT_EQ(SuspendThread(handle), 0u);
  const std::uint64_t frozen = turns.load();
  // A tick from before the stop may still be set. Clearing it means that only a turn made while
  // suspended could end the wait below.
  ASSERT_TRUE(ResetEvent(tick));
  EXPECT_EQ(WaitForSingleObject(tick, 150), WAIT_TIMEOUT);
  EXPECT_EQ(turns.load(), frozen);

  ASSERT_EQ(ResumeThread(handle), 1u);
  // The first tick may be the one of the turn that the stop interrupted.
  ASSERT_EQ(WaitForSingleObject(tick, kPatience), WAIT_OBJECT_0);
  // The second tick must come from a turn counted after the stop, so the count is then above
  // frozen.
  ASSERT_EQ(WaitForSingleObject(tick, kPatience), WAIT_OBJECT_0);
  EXPECT_GT(turns.load(), frozen);

  ASSERT_TRUE(SetEvent(stop));
  ASSERT_EQ(WaitForSingleObject(handle, kPatience), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 7u);
}

// Each stop follows a resume at once, also right after the start: none may be missed.
TEST(Threads, QuickSuspendAfterResumeIsNeverMissed) {
  for (int round = 0; round < 200; ++round) {
    ScopedHandle stop = manualEvent();
    TestThread thread([&]() -> UINT {
      // The body polls without blocking, so the stops reach a busy thread.
      while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
      }
      return 0;
    });
    for (int i = 0; i < 5; ++i) {
      // A previous count of 0 here and of 1 on the resume shows that every pair starts and ends
      // with the thread running, so the pairs do not add up.
      ASSERT_EQ(SuspendThread(thread.handle()), 0u) << "round " << round;
      ASSERT_EQ(ResumeThread(thread.handle()), 1u) << "round " << round;
    }
    ASSERT_TRUE(SetEvent(stop));
    ASSERT_EQ(WaitForSingleObject(thread.handle(), kPatience), WAIT_OBJECT_0);
  }
}

// A stop that meets the end of the thread either stops it first or finds it ended.
TEST(Threads, SuspendingAThreadAsItEndsReturns) {
  for (int round = 0; round < 200; ++round) {
    TestThread thread([]() -> UINT { return 3; });
    // The body returns at once, so the result depends on timing: 0 if the stop came first, kFailed
    // if the thread had already ended.
    const DWORD previous = SuspendThread(thread.handle());
    ASSERT_TRUE(previous == 0 || previous == kFailed) << previous;
    if (previous == 0) {
      const DWORD count = ResumeThread(thread.handle());
      // Normally the resume finds the 1 left by the stop. It may also find 0, the answer for a
      // thread that has ended.
      EXPECT_TRUE(count == 1 || count == 0) << count;
    }
    ASSERT_EQ(WaitForSingleObject(thread.handle(), kPatience), WAIT_OBJECT_0);
  }
}

TEST(Threads, AThreadSuspendedInAWaitStaysStoppedWhenItsEventComes) {
  ScopedHandle event = autoEvent();
  ScopedHandle woke = manualEvent();
  TestThread thread([&]() -> UINT {
    const DWORD result = WaitForSingleObject(event, INFINITE);
    SetEvent(woke);
    return result;
  });
  const HANDLE handle = thread.handle();
  ASSERT_EQ(SuspendThread(handle), 0u);
  // The wait's condition is met while the thread is suspended. The body must still not reach its
  // next statement, so woke stays unset until the resume.
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(woke, 100), WAIT_TIMEOUT);

  ASSERT_EQ(ResumeThread(handle), 1u);
  ASSERT_EQ(WaitForSingleObject(woke, kPatience), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(handle, kPatience), WAIT_OBJECT_0);
  // WAIT_OBJECT_0 is 0, so starting from 1 shows that the exit code was really written.
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, WAIT_OBJECT_0);
}

TEST(Threads, AThreadCanSuspendItself) {
  ScopedHandle resumed = manualEvent();
  std::atomic<HANDLE> self{nullptr};
  std::atomic<DWORD> previous{kFailed};
  TestThread thread(
      [&]() -> UINT {
        // The body stops inside this call. It returns only after another thread's resume, and then
        // gives the count from before the stop.
        previous = SuspendThread(self.load());
        SetEvent(resumed);
        return 0;
      },
      CREATE_SUSPENDED);
  // The thread is created suspended so that its handle is stored here before the body reads it.
  self = thread.handle();
  ASSERT_EQ(ResumeThread(thread.handle()), 1u);

  // Nothing announces that the thread has stopped itself: until it has, a resume
  // finds the count at 0 and changes nothing, so try again after a short wait.
  DWORD count = 0;
  // Each failed attempt waits 1 ms, so the loop gives up after some ten seconds at the least. It
  // ends early on the first resume that finds a count above 0, which is the one that frees the
  // thread.
  for (int attempt = 0; attempt < 10'000 && count == 0; ++attempt) {
    count = ResumeThread(thread.handle());
    if (count == 0) {
      EXPECT_EQ(WaitForSingleObject(resumed, 1), WAIT_TIMEOUT) << "went on while suspended";
    }
  }
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(WaitForSingleObject(resumed, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(previous.load(), 0u);
  ASSERT_EQ(WaitForSingleObject(thread.handle(), kPatience), WAIT_OBJECT_0);
}

// The parameter is the priority level to set and read back.
class Priorities : public ::testing::TestWithParam<int> {};

TEST_P(Priorities, AreKeptWhetherOrNotTheSystemAllowsThem) {
  ScopedHandle go = manualEvent();
  TestThread thread([&]() -> UINT { return WaitForSingleObject(go, INFINITE); });
  // The thread starts at normal priority, so the other levels are seen to change it. The new level
  // is then read through both the handle and the object.
  EXPECT_EQ(GetThreadPriority(thread.handle()), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread.handle(), GetParam()));
  EXPECT_EQ(GetThreadPriority(thread.handle()), GetParam());
  EXPECT_EQ(thread.get()->GetThreadPriority(), GetParam());
  ASSERT_TRUE(SetEvent(go));
  ASSERT_EQ(WaitForSingleObject(thread.handle(), kPatience), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(Levels, Priorities,
                         ::testing::Values(THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                                           THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                                           THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL),
                         [](const ::testing::TestParamInfo<int>& level) -> std::string {
                           switch (level.param) {
                             case THREAD_PRIORITY_IDLE: return "Idle";
                             case THREAD_PRIORITY_LOWEST: return "Lowest";
                             case THREAD_PRIORITY_BELOW_NORMAL: return "BelowNormal";
                             case THREAD_PRIORITY_NORMAL: return "Normal";
                             case THREAD_PRIORITY_ABOVE_NORMAL: return "AboveNormal";
                             case THREAD_PRIORITY_HIGHEST: return "Highest";
                             case THREAD_PRIORITY_TIME_CRITICAL: return "TimeCritical";
                           }
                           // A level without a name falls back to its index: it is unique, and
                           // unlike a negative level it has no minus sign, which a test name may
                           // not contain.
                           return "Level" + std::to_string(level.index);
                         });

TEST(Threads, UnknownPriorityLevelsAreRefused) {
  ScopedHandle go = manualEvent();
  TestThread thread([&]() -> UINT { return WaitForSingleObject(go, INFINITE); });
  // The known levels are -2 to 2, -15 and 15. The values 3 and -3 lie just outside the middle
  // range, 14 and 16 on either side of 15, and -16 just below -15.
  for (const int level : {3, -3, 14, 16, -16}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(thread.handle(), level)) << level;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // A refused level must leave the old one in place.
  EXPECT_EQ(GetThreadPriority(thread.handle()), THREAD_PRIORITY_NORMAL);
  ASSERT_TRUE(SetEvent(go));
  ASSERT_EQ(WaitForSingleObject(thread.handle(), kPatience), WAIT_OBJECT_0);
}

// Hands the parameter back as the exit code, so a test can see that it arrived. The cast goes
// through an integer as wide as a pointer, since a UINT may be narrower.
UINT returnParameter(LPVOID param) { return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(param)); }

TEST(AfxBeginThread, StartsWithThePriorityAndParameterGiven) {
  CWinThread* thread = AfxBeginThread(returnParameter, reinterpret_cast<LPVOID>(std::uintptr_t{99}),
                                      THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->m_bAutoDelete, TRUE);
  // The flag is cleared while the thread is still suspended. Once it runs with the flag set, it
  // may delete the object that the lines below still use.
  thread->m_bAutoDelete = FALSE;
  EXPECT_EQ(thread->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(thread->ResumeThread(), 1u);
  ASSERT_EQ(WaitForSingleObject(*thread, kPatience), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
  EXPECT_EQ(code, 99u);
  // With auto-delete off the test owns the object and must delete it.
  delete thread;
}

// Shared by a test and its thread. It must outlive the body, and it borrows go without closing it.
struct Finisher {
  HANDLE go;
  std::atomic<bool> finished{false};
};

UINT finishAfterGo(LPVOID param) {
  auto* finisher = static_cast<Finisher*>(param);
  WaitForSingleObject(finisher->go, INFINITE);
  // Stored before the body returns, so whoever sees the thread ended also sees true.
  finisher->finished = true;
  return 0;
}

TEST(AfxBeginThread, DeletingAKeptThreadJoinsIt) {
  ScopedHandle go = manualEvent();
  Finisher finisher{go.get()};
  CWinThread* thread = AfxBeginThread(finishAfterGo, &finisher, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  ASSERT_TRUE(SetEvent(go));
  // No wait comes between the set and the delete, so finished can be relied on afterwards only
  // because the delete waits for the body to end.
  delete thread;
  EXPECT_TRUE(finisher.finished.load());
}

// The thread deletes its own object; the sanitizers' leak check sees it if not.
TEST(AfxBeginThread, AnAutoDeleteThreadRunsAndCleansUpAfterItself) {
  ScopedHandle go = manualEvent();
  ScopedHandle done = manualEvent();
  // Lives on the test's stack. The body reads it for the last time to fetch done, so waiting for
  // done keeps it alive long enough.
  struct Run {
    HANDLE go;
    HANDLE done;
  } run{go, done};
  CWinThread* thread = AfxBeginThread(
      [](LPVOID param) -> UINT {
        auto* r = static_cast<Run*>(param);
        WaitForSingleObject(r->go, INFINITE);
        SetEvent(r->done);
        return 0;
      },
      &run);
  ASSERT_NE(thread, nullptr);
  // From here on the thread may end and delete its object, so the pointer is not used again.
  ASSERT_TRUE(SetEvent(go));
  EXPECT_EQ(WaitForSingleObject(done, kPatience), WAIT_OBJECT_0);
}

TEST(AfxBeginThread, AHandedBackThreadIsDeletedByWhoeverComesLast) {
  // Covers both orders: the thread ends before it is handed back, or it is handed back while its
  // body still waits for go.
  for (const bool endFirst : {true, false}) {
    ScopedHandle go = manualEvent();
    Finisher finisher{go.get()};
    CWinThread* thread = AfxBeginThread(finishAfterGo, &finisher, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    if (endFirst) {
      ASSERT_TRUE(SetEvent(go));
      ASSERT_EQ(WaitForSingleObject(thread->m_hThread, kPatience), WAIT_OBJECT_0);
      thread->ReleaseWhenEnded();  // deletes at once
      EXPECT_TRUE(finisher.finished.load());
    } else {
      // The handle is copied first, because the object may be gone at any time after the
      // hand-back.
      const HANDLE handle = thread->m_hThread;
      thread->ReleaseWhenEnded();  // the thread deletes it when it ends, closing the handle
      ASSERT_TRUE(SetEvent(go));
      // Either still open and signalled, or already closed by the thread.
      const DWORD result = WaitForSingleObject(handle, kPatience);
      EXPECT_TRUE(result == WAIT_OBJECT_0 || result == WAIT_FAILED) << result;
      // Only a signalled handle shows that the body has ended; a failed wait says nothing about
      // finished.
      if (result == WAIT_OBJECT_0) {
        EXPECT_TRUE(finisher.finished.load());
      }
    }
  }
}

}  // namespace
