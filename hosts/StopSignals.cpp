#include "hosts/StopSignals.h"

#include <pthread.h>

#include "platform/window/Window.h"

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

StopSignals::StopSignals(HWND target, UINT message) : set_(stopSet()) {
  thread_ = std::thread([this, target, message] {
    int signal = 0;
    while (sigwait(&set_, &signal) == 0) {
      if (stopping_) {
        return;
      }
      PostMessageA(target, message, 0, 0);
    }
  });
}

StopSignals::~StopSignals() {
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

void StopSignals::block() {
  const sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace hosts
