/*
 * Arms a window timer and a matching steady-clock deadline, and cancels the watched session's
 * network operation when the time is up.
 */
#include "hosts/PushContext.h"

namespace hosts {

void PushTimer::start(HWND window, CUpdateTransacation& session) {
  window_ = window;
  session_ = &session;
  expired_ = false;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
  SetTimer(window_, kTimerId, static_cast<UINT>(seconds_) * 1000u, nullptr);
}

void PushTimer::fire() {
  // Set before the cancel, so code the cancel breaks off already sees the time-out.
  expired_ = true;
  if (session_ != nullptr) {
    session_->CancelNetOperation();
  }
}

void PushTimer::stop() {
  if (window_ != nullptr) {
    KillTimer(window_, kTimerId);
  }
  window_ = nullptr;
  session_ = nullptr;
}

}  // namespace hosts
