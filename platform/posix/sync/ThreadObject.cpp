#include "platform/posix/sync/ThreadObject.h"

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <ctime>

#include "platform/posix/sync/SuspendDeferral.h"
#include "platform/sync/Thread.h"

namespace platform {
namespace {

thread_local ThreadObject* currentObject = nullptr;

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

// False when the time ran out.
bool futexWaitFor(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                  std::chrono::milliseconds limit) noexcept {
  const timespec timeout{static_cast<time_t>(limit.count() / 1000), static_cast<long>(limit.count() % 1000) * 1'000'000};
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &timeout,
                   nullptr, 0) == 0 ||
         errno != ETIMEDOUT;
}

void futexWakeAll(std::atomic<std::uint32_t>& word) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

void onSuspendSignal(int /*signal*/) {
  const int savedErrno = errno;
  if (!SuspendDeferral::deferIfActive()) {
    ThreadObject::parkCurrentIfRequested();
  }
  errno = savedErrno;
}

void installSuspendHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = onSuspendSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(ThreadObject::suspendSignal(), &action, nullptr);
  });
}

std::optional<int> niceFor(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return std::nullopt;
  }
}

}  // namespace

ThreadObject::ThreadObject(UniqueFd endFd) noexcept : endFd_(std::move(endFd)) {}

std::shared_ptr<ThreadObject> ThreadObject::create() {
  UniqueFd fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!fd) {
    return nullptr;
  }
  installSuspendHandler();
  return std::make_shared<ThreadObject>(std::move(fd));
}

int ThreadObject::suspendSignal() noexcept { return SIGRTMIN + 4; }

ThreadObject* ThreadObject::current() noexcept { return currentObject; }

void ThreadObject::parkCurrentIfRequested() noexcept {
  if (ThreadObject* self = currentObject) {
    self->parkWhileRequested();
  }
}

// Confirms the stop at every wake-up, so a suspender that asked again while this
// thread was still leaving an earlier stop is answered too.
void ThreadObject::parkWhileRequested() noexcept {
  for (;;) {
    const std::uint32_t request = parkRequested_.load(std::memory_order_acquire);
    if (request == 0) {
      return;
    }
    acknowledge(request);
    futexWait(parkRequested_, request);
  }
}

// Only ever moves forward: a late confirmation of an old request must not undo the
// answer a resume gave to a newer one.
void ThreadObject::acknowledge(std::uint32_t request) noexcept {
  std::uint32_t acked = ackSeq_.load(std::memory_order_relaxed);
  while (static_cast<std::int32_t>(request - acked) > 0 &&
         !ackSeq_.compare_exchange_weak(acked, request, std::memory_order_release, std::memory_order_relaxed)) {
  }
  futexWakeAll(ackSeq_);
}

void ThreadObject::acknowledgeRequests() noexcept { acknowledge(requestSeq_.load(std::memory_order_relaxed)); }

void ThreadObject::attachCurrentThread() noexcept {
  tid_ = static_cast<pid_t>(::gettid());
  native_ = ::pthread_self();
  currentObject = this;
  attached_.store(1, std::memory_order_release);
  futexWakeAll(attached_);
  parkWhileRequested();
}

void ThreadObject::waitUntilAttached() const noexcept {
  auto& word = const_cast<std::atomic<std::uint32_t>&>(attached_);
  while (word.load(std::memory_order_acquire) == 0) {
    futexWait(word, 0);
  }
}

void ThreadObject::markEnded(DWORD exitCode) noexcept {
  {
    const SuspendDeferral deferral;  // no stop while control_ is held; none after it
    const std::lock_guard lock(control_);
    exitCode_.store(exitCode, std::memory_order_relaxed);
    ended_.store(true, std::memory_order_release);
    currentObject = nullptr;
    // Past its procedure the thread counts as stopped for a suspender still waiting.
    acknowledgeRequests();
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(endFd_.get(), &one, sizeof one);
}

std::optional<DWORD> ThreadObject::exitCode() const noexcept {
  if (!ended()) {
    return std::nullopt;
  }
  return exitCode_.load(std::memory_order_relaxed);
}

DWORD ThreadObject::suspendCount() const {
  std::lock_guard lock(control_);
  return suspendCount_;
}

DWORD ThreadObject::suspend() noexcept {
  std::unique_lock lock(control_);
  if (ended() || suspendCount_ >= kMaxSuspendCount) {
    return kFailed;
  }
  const DWORD previous = suspendCount_++;
  if (previous != 0) {
    return previous;
  }
  std::uint32_t seq = requestSeq_.load(std::memory_order_relaxed) + 1;
  if (seq == 0 || seq == 1) {
    seq = 2;  // 0 means no request and 1 the suspended start
  }
  requestSeq_.store(seq, std::memory_order_release);
  parkRequested_.store(seq, std::memory_order_release);
  if (currentObject == this) {
    lock.unlock();
    parkWhileRequested();
    return previous;
  }
  // The thread cannot end meanwhile: markEnded needs control_, held here.
  if (::pthread_kill(native_, suspendSignal()) != 0) {
    suspendCount_ = 0;
    parkRequested_.store(0, std::memory_order_release);
    return kFailed;
  }
  // Wait without the lock: the thread may need it to end (a signal can be held back
  // until a lock is taken, as under ThreadSanitizer), and a resume or the end of the
  // thread answers the wait as well.
  lock.unlock();
  for (;;) {
    const std::uint32_t acked = ackSeq_.load(std::memory_order_acquire);
    if (static_cast<std::int32_t>(acked - seq) >= 0) {
      break;
    }
    if (!futexWaitFor(ackSeq_, acked, kStopResend)) {
      resendStop(seq);
    }
  }
  return previous;
}

// An asynchronous signal can be dropped on its way (ThreadSanitizer's runtime, which
// defers signals to safe points, has been seen to lose one), so an unanswered stop is
// sent again. The thread is alive while control_ is held and it has not ended.
void ThreadObject::resendStop(std::uint32_t seq) noexcept {
  const std::lock_guard lock(control_);
  if (!ended() && parkRequested_.load(std::memory_order_relaxed) == seq) {
    ::pthread_kill(native_, suspendSignal());
  }
}

DWORD ThreadObject::resume() noexcept {
  std::lock_guard lock(control_);
  if (ended()) {
    return 0;  // as the system answers: an ended thread has nothing to resume
  }
  const DWORD previous = suspendCount_;
  if (previous == 0) {
    return 0;
  }
  if (--suspendCount_ == 0) {
    parkRequested_.store(0, std::memory_order_release);
    futexWakeAll(parkRequested_);
    acknowledgeRequests();
  }
  return previous;
}

bool ThreadObject::setPriority(int priority) noexcept {
  const auto nice = niceFor(priority);
  if (!nice) {
    return false;
  }
  std::lock_guard lock(control_);
  priority_.store(priority, std::memory_order_relaxed);
  if (!ended() && tid_ != 0) {
    // Without the privilege to raise it the level is only recorded.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), *nice);
  }
  return true;
}

}  // namespace platform
