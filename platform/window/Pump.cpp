#include "platform/window/Pump.h"

namespace platform {

PumpResult pumpMessages(Deadline deadline, const PumpOptions& options) {
  QueueWaitOptions wait;
  wait.intercept = options.intercept;
  wait.done = options.done;
  wait.keepQuit = options.keepQuit;
  switch (waitOnQueue(deadline, wait).kind) {
    case QueueWaitEnd::Kind::Done:
      return PumpResult::Done;
    case QueueWaitEnd::Kind::Quit:
      return PumpResult::Quit;
    default:
      return PumpResult::Deadline;
  }
}

}  // namespace platform
