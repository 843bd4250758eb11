/*
 * Follows a CKThread from creation through its controls to join or Exit, using a subclass whose
 * body the tests can observe and hold. CreateKThread runs ThreadProc on a second thread, which
 * announces its start, normally blocks on waitEvent, and reads the exit flag on its way out. A
 * test that needs a live body therefore waits for started, acts, then releases and joins. What the
 * body reports passes between the threads through atomics and an event.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "platform/sync/Event.h"
#include "platform/sync/Thread.h"
#include "platform/sync/Wait.h"
#include "thread/KThread.h"

namespace {

// In milliseconds. Bounds the waits that are expected to succeed, so a thread that never starts
// gives a failure and not a hang.
constexpr DWORD kPatience = 10'000;

// A worker that counts its starts, announces each one, and ends when waitEvent is
// signalled (or at once with endAtOnce), returning its parameter.
class Worker : public CKThread {
 public:
  explicit Worker(bool endAtOnce = false) : endAtOnce_(endAtOnce) {}
  // The signal must come before the join, or a blocked body would never end. Both happen here
  // because the body uses members of Worker, which are destroyed once this destructor has run.
  ~Worker() override {
    waitEvent.SetEvent();
    JoinKThread();
  }

  void* ThreadProc(void* param) override {
    // Counted before the announcement, so a test that has seen started also sees the count.
    starts.fetch_add(1);
    started.SetEvent();
    if (!endAtOnce_) {
      ThreadWait(INFINITE);
    }
    // Read after the wait, so that a request made while the body was blocked is noticed.
    sawExitRequest = exitRequested.load() != FALSE;
    return param;
  }

  // A plain number in pointer form, never dereferenced; it is small enough to come back unchanged
  // as a DWORD exit code.
  void* ThreadParam() override { return reinterpret_cast<void*>(std::uintptr_t{1234}); }

  void release() { waitEvent.SetEvent(); }
  void join() { JoinKThread(); }
  [[nodiscard]] bool exitWasRequested() const { return exitRequested.load() != FALSE; }
  [[nodiscard]] DWORD suspendCountAfterOneMore() {
    // SuspendThread returns the count from before the call, and the resume undoes the extra
    // suspension. The result is 0 for a running thread and 1 for one suspended once.
    const DWORD previous = ::SuspendThread(GetKThreadHandle());
    ::ResumeThread(GetKThreadHandle());
    return previous;
  }

  std::atomic<int> starts{0};
  std::atomic<bool> sawExitRequest{false};
  CEvent started{FALSE, TRUE};  // manual reset

 private:
  // Set before a thread exists and never changed, so the body can read it without locking.
  const bool endAtOnce_;
};

TEST(CKThread, TwoCreateCallsStartOneThread) {
  Worker worker;
  ASSERT_TRUE(worker.CreateKThread(THREAD_PRIORITY_NORMAL, 0));
  const HANDLE first = worker.GetKThreadHandle();
  ASSERT_NE(first, nullptr);
  // The second call also reports success, but it keeps the first thread and its handle.
  EXPECT_TRUE(worker.CreateKThread(THREAD_PRIORITY_NORMAL, 0));
  EXPECT_EQ(worker.GetKThreadHandle(), first);

  ASSERT_TRUE(worker.started.Lock(kPatience));
  worker.release();
  worker.join();
  // A timeout of 0 only polls: after the join the handle is still open and already signalled.
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(worker.starts.load(), 1);
}

TEST(CKThread, WithoutAThreadEveryControlDoesNothing) {
  Worker worker;
  worker.Suspend();
  worker.Resume();
  worker.SetKThreadPriority(THREAD_PRIORITY_HIGHEST);
  worker.Exit();
  worker.join();
  EXPECT_EQ(worker.GetKThreadHandle(), nullptr);
  EXPECT_FALSE(worker.exitWasRequested()) << "Exit without a thread set the flag";
  EXPECT_EQ(worker.starts.load(), 0);
}

TEST(CKThread, ThreadWaitZeroReturnsAtOnceAndTakesTheSignal) {
  Worker worker;
  // No thread is needed: the test itself waits on waitEvent, which starts unsignalled.
  EXPECT_EQ(worker.ThreadWait(0), WAIT_TIMEOUT);
  worker.release();
  EXPECT_EQ(worker.ThreadWait(0), WAIT_OBJECT_0);
  EXPECT_EQ(worker.ThreadWait(0), WAIT_TIMEOUT) << "the wait event is auto-reset";
}

TEST(CKThread, TheBodyGetsThreadParamAndItsResultIsTheExitCode) {
  // This body does not wait, so the join needs no release before it.
  Worker worker(true);
  ASSERT_TRUE(worker.CreateKThread(THREAD_PRIORITY_NORMAL, 0));
  worker.join();
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(worker.GetKThreadHandle(), &code));
  EXPECT_EQ(code, 1234u);
}

// The body returns by itself; the record stays (no second thread) but the controls
// act as without a thread.
TEST(CKThread, AfterTheBodyHasEndedTheControlsAreHarmless) {
  Worker worker(true);
  ASSERT_TRUE(worker.CreateKThread(THREAD_PRIORITY_NORMAL, 0));
  worker.join();
  const HANDLE handle = worker.GetKThreadHandle();
  ASSERT_NE(handle, nullptr);

  worker.Suspend();
  worker.Resume();
  worker.SetKThreadPriority(THREAD_PRIORITY_LOWEST);
  // The request for the lowest priority was ignored, so the value from creation is still there.
  EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(worker.CreateKThread(THREAD_PRIORITY_NORMAL, 0));
  EXPECT_EQ(worker.GetKThreadHandle(), handle);
  EXPECT_EQ(worker.starts.load(), 1);

  // Exit drops the record of the ended thread, which had kept CreateKThread from starting another.
  worker.Exit();
  EXPECT_EQ(worker.GetKThreadHandle(), nullptr);
  EXPECT_TRUE(worker.exitWasRequested());
  ASSERT_TRUE(worker.CreateKThread(THREAD_PRIORITY_NORMAL, 0));
  worker.join();
  EXPECT_EQ(worker.starts.load(), 2) << "after Exit a new thread starts";
}

TEST(CKThread, ControlsReachARunningThread) {
  Worker worker;
  ASSERT_TRUE(worker.CreateKThread(THREAD_PRIORITY_BELOW_NORMAL, 0));
  ASSERT_TRUE(worker.started.Lock(kPatience));
  const HANDLE handle = worker.GetKThreadHandle();
  EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_BELOW_NORMAL);
  worker.SetKThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
  EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_ABOVE_NORMAL);

  worker.Suspend();
  EXPECT_EQ(worker.suspendCountAfterOneMore(), 1u);
  // Has to come before the release and join below, since a suspended body could not run to its
  // end.
  worker.Resume();
  EXPECT_EQ(worker.suspendCountAfterOneMore(), 0u);

  worker.release();
  worker.join();
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
}

TEST(CKThread, ASuspendedStartWaitsForResume) {
  Worker worker(true);
  ASSERT_TRUE(worker.CreateKThread(THREAD_PRIORITY_NORMAL, CREATE_SUSPENDED));
  // Kept short because this wait is meant to time out.
  EXPECT_FALSE(worker.started.Lock(50));
  EXPECT_EQ(worker.starts.load(), 0);
  worker.Resume();
  EXPECT_TRUE(worker.started.Lock(kPatience));
  worker.join();
  EXPECT_EQ(worker.starts.load(), 1);
}

// Exit forgets a running thread without waiting; the body sees the flag when it
// wakes, and its thread object goes with it.
TEST(CKThread, ExitLeavesTheRunningBodyToNoticeTheFlag) {
  Worker worker;
  ASSERT_TRUE(worker.CreateKThread(THREAD_PRIORITY_NORMAL, 0));
  ASSERT_TRUE(worker.started.Lock(kPatience));
  // Copied first, since GetKThreadHandle returns null after Exit.
  const HANDLE old = worker.GetKThreadHandle();
  worker.Exit();
  EXPECT_EQ(worker.GetKThreadHandle(), nullptr);
  EXPECT_TRUE(worker.exitWasRequested());

  // The old thread is still blocked in its wait, so it cannot have closed `old` yet.
  ASSERT_EQ(WaitForSingleObject(old, 0), WAIT_TIMEOUT);
  // Released only after Exit, so the flag is already set when the body wakes and reads it.
  worker.release();
  const DWORD result = WaitForSingleObject(old, kPatience);
  EXPECT_TRUE(result == WAIT_OBJECT_0 || result == WAIT_FAILED) << result;  // WAIT_FAILED: already closed
  EXPECT_TRUE(worker.sawExitRequest.load());
}

}  // namespace
