#pragma once

// Collects the children whose every handle was closed before they ended, so that
// none of them stays behind as a zombie.
//
// One thread, started with the first such child, waits in poll(2) on their process
// descriptors and reaps each as it ends. It is stopped and joined at static
// destruction; children still running then are left to the system.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace platform {

class ChildReaper {
 public:
  static ChildReaper& instance();

  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  ~ChildReaper();

  // Takes over a child's process descriptor. Any thread. After static destruction
  // has begun the descriptor is merely closed.
  static void adopt(UniqueFd pidfd);

  // Blocks until every adopted child has been reaped, or the deadline passes (false).
  // Any thread; nothing runs inside.
  [[nodiscard]] bool waitUntilAllReaped(std::chrono::steady_clock::time_point deadline);

 private:
  ChildReaper();
  void take(UniqueFd pidfd);
  void run();

  std::mutex mutex_;
  std::condition_variable allReaped_;
  std::vector<UniqueFd> children_;  // guarded by mutex_
  bool stopping_ = false;           // guarded by mutex_
  UniqueFd wake_;                   // eventfd: a new child, or the stop
  std::thread thread_;
};

}  // namespace platform
