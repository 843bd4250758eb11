#pragma once

// SIGINT and SIGTERM for a command that runs until it is stopped: block() before any
// thread starts, so that every thread inherits the blocked set; then a StopSignals
// takes the signals on a thread of its own and posts `message` to the window, whose
// thread ends its loop.

#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/WinTypes.h"

namespace hosts {

class StopSignals {
 public:
  StopSignals(HWND target, UINT message);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  static void block();

 private:
  sigset_t set_{};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace hosts
