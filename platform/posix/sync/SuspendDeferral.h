#pragma once

// Holds off SuspendThread on the calling thread while it holds a lock that every
// thread needs (the handle table's, a thread's ownership record). A stop requested
// meanwhile takes effect when the outermost deferral ends, so a suspended thread
// never sits on such a lock. Sections under a deferral must be short and must not
// wait for another thread's progress.

namespace platform {

class SuspendDeferral {
 public:
  SuspendDeferral() noexcept;
  ~SuspendDeferral();
  SuspendDeferral(const SuspendDeferral&) = delete;
  SuspendDeferral& operator=(const SuspendDeferral&) = delete;

  // For the suspend signal handler: when the thread is inside a deferral, notes the
  // stop for later and returns true. Async-signal-safe.
  static bool deferIfActive() noexcept;
};

}  // namespace platform
