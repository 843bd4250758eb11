/*
 * Puts the calling thread to sleep in one ppoll that covers its message queue, the caller's
 * descriptors and the given handles' objects. Each pass tries to acquire an object, then runs
 * handleQueueRound, then checks the deadline, and polls only when none of these ended the wait. A
 * wake for the queue or a signalled object just starts another pass, which settles what really
 * happened.
 */
#include "platform/window/Pump.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/sync/KernelObject.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/QueueRound.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

constexpr short kBroken = POLLERR | POLLNVAL;

}  // namespace

bool answerSentMessages() { return MessageQueue::current()->handleSentMessages(); }

bool queueHasInput() { return MessageQueue::current()->hasInput(); }

QueueWaitEnd waitOnQueue(Deadline deadline, const QueueWaitOptions& options) {
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(options.handles.size());
  for (HANDLE handle : options.handles) {
    auto object = lookupHandle(handle);
    if (!object) {
      return {QueueWaitEnd::Kind::Failed};
    }
    objects.push_back(std::move(object));
  }
  const auto queue = MessageQueue::current();
  const bool timersWake = options.dispatch != Dispatch::SentOnly;

  // The queue's descriptor, then the caller's, then the objects'.
  std::vector<pollfd> fds;
  fds.reserve(1 + options.descriptors.size() + objects.size());
  fds.push_back({queue->wakeFd(), POLLIN, 0});
  fds.insert(fds.end(), options.descriptors.begin(), options.descriptors.end());
  const std::size_t firstObject = fds.size();
  for (const auto& object : objects) {
    fds.push_back({object->pollFd(), POLLIN, 0});
  }

  for (;;) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->tryAcquire()) {
        return {QueueWaitEnd::Kind::Object, i};
      }
    }
    if (auto end = handleQueueRound(options)) {
      return *end;
    }
    // Checked after the objects and the queue, so a deadline already past still gets one look at
    // both.
    if (passed(deadline)) {
      return {QueueWaitEnd::Kind::Deadline};
    }
    const PollTimeout timeout = pollTimeoutUntil(timersWake ? earlier(deadline, queue->timerDue()) : deadline);
    for (auto& fd : fds) {
      fd.revents = 0;
    }
    if (::ppoll(fds.data(), fds.size(), timeout.pointer, nullptr) < 0) {
      if (errno == EINTR) {
        continue;  // a signal (a thread stop among them) cut it short
      }
      return {QueueWaitEnd::Kind::Failed};
    }
    // Slot 0 is the queue's, so with two caller descriptors fds[2] is reported as index 1 and the
    // objects start at slot 3.
    for (std::size_t i = 1; i < firstObject; ++i) {
      if (fds[i].revents != 0) {
        return {QueueWaitEnd::Kind::Ready, i - 1};
      }
    }
    // POLLIN on an object is no answer yet: another waiter may take it first, so tryAcquire at the
    // top of the loop decides.
    for (std::size_t i = firstObject; i < fds.size(); ++i) {
      if ((fds[i].revents & kBroken) != 0) {
        return {QueueWaitEnd::Kind::Failed, i - firstObject};
      }
    }
    // Drained before the next look at the queue, so nothing that arrives after the look
    // goes unnoticed: it sets the descriptor again.
    if (fds[0].revents != 0) {
      queue->drainWake();
    }
  }
}

}  // namespace platform
