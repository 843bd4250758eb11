#include "hosts/StopSignals.h"

#include <pthread.h>

#include <utility>

namespace hosts {

namespace {

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void StopSignals::block() {
  const sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(DWORD thread, std::function<void(int signal)> first) : set_(stopSet()) {
  MSG none;
  PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue a post can reach
  thread_ = std::thread([this, thread, first = std::move(first)] {
    int signal = 0;
    while (sigwait(&set_, &signal) == 0) {
      if (stopping_) {
        return;
      }
      if (!requested_.exchange(true) && first) {
        first(signal);
      }
      PostThreadMessageA(thread, WM_QUIT, 0, 0);
    }
  });
}

bool stopRequestPending() {
  MSG quit;
  return PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

StopSignals::~StopSignals() {
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace hosts
