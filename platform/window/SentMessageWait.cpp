#include "platform/window/SentMessageWait.h"

#include "platform/window/Pump.h"

namespace platform {

std::size_t waitAnsweringSentMessages(std::span<const HANDLE> objects, Deadline deadline) {
  QueueWaitOptions options;
  options.dispatch = Dispatch::SentOnly;
  options.handles = objects;
  const QueueWaitEnd end = waitOnQueue(deadline, options);
  return end.kind == QueueWaitEnd::Kind::Object ? end.index : objects.size();
}

}  // namespace platform
