#pragma once

// The kernel object behind a thread handle: its identity, suspend count, priority,
// exit code, and a descriptor that polls readable from the moment the thread ends.
//
// Suspension really stops the thread: the suspender sends it a real-time signal
// whose handler blocks (futex) until the count is back to 0, and SuspendThread
// returns once the handler has confirmed the stop (or a resume undid it, or the
// thread ended). A thread suspending itself blocks in the call. A thread inside a
// SuspendDeferral stops when it leaves it; a thread past its procedure no longer
// stops. Blocking calls interrupted by a stop are restarted where the kernel allows
// (SA_RESTART); poll, epoll_wait, nanosleep and the like return EINTR, and the
// platform's own waits resume with what is left of their limit.
//
// Under ThreadSanitizer a signal reaches a thread only in a blocking call (poll,
// read...) or at its next intercepted call, so a thread that computes without calls,
// or waits for a lock, stops only when it gets there.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <pthread.h>
#include <sys/types.h>

#include "platform/WinTypes.h"
#include "platform/sync/KernelObject.h"
#include "platform/sync/UniqueFd.h"

namespace platform {

class ThreadObject final : public KernelObject {
 public:
  static constexpr DWORD kFailed = static_cast<DWORD>(-1);
  static constexpr DWORD kMaxSuspendCount = 127;

  // A thread that has not started: its suspend count is 1, so the body waits in
  // attachCurrentThread until the count reaches 0. Null when no descriptor is left.
  [[nodiscard]] static std::shared_ptr<ThreadObject> create();
  // The signal used to stop threads; the platform owns it.
  [[nodiscard]] static int suspendSignal() noexcept;
  // The object of the calling thread, null on a thread the platform did not start.
  [[nodiscard]] static ThreadObject* current() noexcept;
  // Blocks the calling thread while a stop is requested for it. Async-signal-safe.
  static void parkCurrentIfRequested() noexcept;

  [[nodiscard]] int pollFd() const override { return endFd_.get(); }
  [[nodiscard]] bool tryAcquire() override { return ended(); }

  // On the new thread, first: publishes its identity, then blocks while suspended.
  void attachCurrentThread() noexcept;
  // On the creating thread: blocks until the new thread has published its identity.
  void waitUntilAttached() const noexcept;
  // On the thread itself, last: records the exit code and signals the handle.
  void markEnded(DWORD exitCode) noexcept;

  [[nodiscard]] DWORD threadId() const noexcept { return static_cast<DWORD>(tid_); }
  [[nodiscard]] bool ended() const noexcept { return ended_.load(std::memory_order_acquire); }
  [[nodiscard]] std::optional<DWORD> exitCode() const noexcept;
  [[nodiscard]] DWORD suspendCount() const;

  // Any thread. Both return the previous count, or kFailed once the thread has ended
  // (or at the maximum count). Suspending another thread returns once it has stopped.
  DWORD suspend() noexcept;
  DWORD resume() noexcept;

  // The platform's priority levels; false for any other value. Applied as the
  // thread's nice value where the process may, kept in any case.
  bool setPriority(int priority) noexcept;
  [[nodiscard]] int priority() const noexcept { return priority_.load(std::memory_order_relaxed); }

  explicit ThreadObject(UniqueFd endFd) noexcept;  // use create()

 private:
  void parkWhileRequested() noexcept;
  // Answers every stop request made so far (under control_): for a resume that
  // undoes them, and for the end of the thread.
  void acknowledgeRequests() noexcept;
  void acknowledge(std::uint32_t request) noexcept;  // async-signal-safe
  void resendStop(std::uint32_t seq) noexcept;

  static constexpr std::chrono::milliseconds kStopResend{20};

  UniqueFd endFd_;
  mutable std::mutex control_;  // orders suspend, resume, priority and the end
  DWORD suspendCount_ = 1;      // guarded by control_
  // Futex words.
  // Zero, or the number of the stop request in force (1 for a suspended start), so a
  // thread that reads a request and then waits cannot miss a resume followed by a
  // new request (the value differs from the one it waits on).
  std::atomic<std::uint32_t> parkRequested_{1};
  std::atomic<std::uint32_t> requestSeq_{1};
  std::atomic<std::uint32_t> ackSeq_{0};
  std::atomic<std::uint32_t> attached_{0};

  std::atomic<bool> ended_{false};
  std::atomic<DWORD> exitCode_{0};
  std::atomic<int> priority_{0};
  // Written by the thread before attached_ is set, read only after.
  pid_t tid_ = 0;
  pthread_t native_{};
};

}  // namespace platform
