/*
 * Counts nested deferrals per thread; the signal handler sees a non-zero count and leaves a note,
 * and the outermost destructor then parks the thread. The fences keep the compiler from moving
 * guarded work outside the count.
 */
#include "platform/posix/sync/SuspendDeferral.h"

#include <atomic>
#include <csignal>

#include "platform/posix/sync/ThreadObject.h"

namespace platform {
namespace {

// Read and written by the thread itself and its signal handler only.
thread_local volatile std::sig_atomic_t depth = 0;
thread_local volatile std::sig_atomic_t stopPending = 0;

}  // namespace

SuspendDeferral::SuspendDeferral() noexcept {
  depth = depth + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

SuspendDeferral::~SuspendDeferral() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  depth = depth - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A signal landing after the count reaches zero parks in the handler itself, so no request is
  // lost around this test.
  if (depth == 0 && stopPending != 0) {
    stopPending = 0;
    ThreadObject::parkCurrentIfRequested();
  }
}

bool SuspendDeferral::deferIfActive() noexcept {
  if (depth > 0) {
    stopPending = 1;
    return true;
  }
  return false;
}

}  // namespace platform
