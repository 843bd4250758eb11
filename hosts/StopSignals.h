#pragma once

// SIGINT and SIGTERM, taken by a thread of their own and turned into a stop request
// for a host's thread: WM_QUIT posted to it. Every wait of the library's steps ends
// on WM_QUIT and leaves it posted, so the step under way is finished or given up,
// and the thread's own loop sees it last.

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "module/Brisvane.h"

namespace hosts {

class StopSignals {
 public:
  // Blocks the two signals in the calling thread, and so in every thread it starts
  // after this: only the signal thread takes them. Call first thing in main's thread.
  static void block();

  // Made on the thread to stop, which gets its message queue here if it had none,
  // so that no stop request is lost. `first` runs on the signal thread at the first
  // signal (with its number), before the stop request is posted; a later signal
  // posts it again.
  StopSignals(DWORD thread, std::function<void(int signal)> first = {});
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  // Whether a signal has come. Any thread.
  [[nodiscard]] bool requested() const { return requested_.load(); }

 private:
  sigset_t set_{};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> requested_{false};
  std::thread thread_;
};

// Whether a stop request (WM_QUIT) waits in the calling thread's queue; it stays there.
[[nodiscard]] bool stopRequestPending();

}  // namespace hosts
