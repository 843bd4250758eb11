/*
 * Lets a blocking socket call wait on its descriptor and on the thread's message queue together,
 * and translates the way the wait ended for the caller.
 */
#include "platform/net/SocketWait.h"

#include "platform/posix/net/SocketWindow.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Pump.h"

namespace platform {

SocketWaitEnd waitForSocket(const SocketWaitRequest& request) {
  const pollfd socket{static_cast<int>(request.socket), request.pollEvents, 0};
  QueueWaitOptions options;
  // Notifications that the blocking call answers itself are taken here, so they are not dispatched
  // to the object as well.
  options.intercept = [&](const MSG& msg) { return takeOwnNotification(msg, request.linkId, request.consumedKinds); };
  options.done = request.stop;
  options.keepQuit = true;
  options.descriptors = std::span<const pollfd>(&socket, 1);
  switch (waitOnQueue(std::nullopt, options).kind) {
    case QueueWaitEnd::Kind::Done:
      return SocketWaitEnd::Stopped;
    case QueueWaitEnd::Kind::Quit:
      return SocketWaitEnd::Quit;
    default:
      return SocketWaitEnd::Ready;  // a failed wait too: the call itself reports what is wrong
  }
}

// A thread that has no queue is passed over.
void wakeSocketWaits(DWORD threadId) {
  if (auto queue = MessageQueue::ofThread(threadId)) {
    queue->wake();
  }
}

}  // namespace platform
