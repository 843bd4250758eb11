#pragma once

// The message-pumping wait every waiting loop of the library is built on: it removes
// and dispatches the calling thread's messages and blocks in the kernel between them
// until the deadline or until the caller is satisfied.
//
// Call it on a thread whose windows may be re-entered: any window procedure of the
// thread, timers and socket notifications run inside the wait.

#include <functional>

#include "platform/Api.h"
#include "platform/sync/KernelObject.h"
#include "platform/window/Messages.h"

namespace platform {

struct PumpOptions {
  // Looks at each message before it is dispatched; returning true takes the message
  // out of the stream (it is not dispatched).
  std::function<bool(const MSG&)> intercept;
  // Asked after every message; returning true ends the wait.
  std::function<bool()> done;
  // WM_QUIT ends the wait and is posted again for the thread's own loop; otherwise it
  // is consumed like any other message.
  bool keepQuit = false;
};

enum class PumpResult { Done, Deadline, Quit };

BRISVANE_API PumpResult pumpMessages(Deadline deadline, const PumpOptions& options = {});

}  // namespace platform
