/*
 * Runs the calling thread's message loop until the caller's condition holds, a kept quit arrives
 * or time runs out. Each round empties the queue before it looks at the deadline, so even a
 * deadline already past lets pending messages through.
 */
#include "platform/window/Pump.h"

#include <chrono>

#include "platform/window/Window.h"

namespace platform {

namespace {

DWORD millisecondsLeft(Deadline deadline) {
  if (!deadline) {
    return INFINITE;
  }
  const auto now = std::chrono::steady_clock::now();
  if (*deadline <= now) {
    return 0;
  }
  // Rounded up: 0.4 ms left becomes 1, as 0 would end the wait early. The cap below keeps a
  // distant deadline from turning into INFINITE.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
  return left >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
}

}  // namespace

PumpResult pumpMessages(Deadline deadline, const PumpOptions& options) {
  for (;;) {
    if (options.done && options.done()) {
      return PumpResult::Done;
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT && options.keepQuit) {
        // The return must follow at once, or the next peek here would take the same quit again.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return PumpResult::Quit;
      }
      if (!(options.intercept && options.intercept(msg))) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      if (options.done && options.done()) {
        return PumpResult::Done;
      }
    }
    const DWORD left = millisecondsLeft(deadline);
    if (left == 0) {
      return PumpResult::Deadline;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, left, QS_ALLINPUT);
  }
}

}  // namespace platform
