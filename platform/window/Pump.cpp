#include "platform/window/Pump.h"

#include <cerrno>
#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

constexpr short kBroken = POLLERR | POLLNVAL;

// One pass over the queue; returns the end of the wait if the pass found one.
std::optional<QueueWaitEnd> handleQueue(MessageQueue& queue, const QueueWaitOptions& options) {
  const auto satisfied = [&] { return options.done && options.done(); };
  const bool answered = queue.handleSentMessages();
  if (satisfied()) {
    return QueueWaitEnd{QueueWaitEnd::Kind::Done};
  }
  switch (options.dispatch) {
    case Dispatch::SentOnly:
      return std::nullopt;
    case Dispatch::Report:
      if (answered || queue.hasInput()) {
        return QueueWaitEnd{QueueWaitEnd::Kind::Input};
      }
      return std::nullopt;
    case Dispatch::All:
      break;
  }
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT && options.keepQuit) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return QueueWaitEnd{QueueWaitEnd::Kind::Quit};
    }
    if (!(options.intercept && options.intercept(msg))) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (satisfied()) {
      return QueueWaitEnd{QueueWaitEnd::Kind::Done};
    }
  }
  // PeekMessageA answers sent messages too; the last one may have satisfied the caller.
  if (satisfied()) {
    return QueueWaitEnd{QueueWaitEnd::Kind::Done};
  }
  return std::nullopt;
}

}  // namespace

QueueWaitEnd waitOnQueue(Deadline deadline, const QueueWaitOptions& options) {
  for (const auto& object : options.objects) {
    if (!object) {
      return {QueueWaitEnd::Kind::Failed};
    }
  }
  const auto queue = MessageQueue::current();
  const bool timersWake = options.dispatch != Dispatch::SentOnly;

  // The queue's descriptor, then the caller's, then the objects'.
  std::vector<pollfd> fds;
  fds.reserve(1 + options.descriptors.size() + options.objects.size());
  fds.push_back({queue->wakeFd(), POLLIN, 0});
  fds.insert(fds.end(), options.descriptors.begin(), options.descriptors.end());
  const std::size_t firstObject = fds.size();
  for (const auto& object : options.objects) {
    fds.push_back({object->pollFd(), POLLIN, 0});
  }

  for (;;) {
    for (std::size_t i = 0; i < options.objects.size(); ++i) {
      if (options.objects[i]->tryAcquire()) {
        return {QueueWaitEnd::Kind::Object, i};
      }
    }
    if (auto end = handleQueue(*queue, options)) {
      return *end;
    }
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
    for (std::size_t i = 1; i < firstObject; ++i) {
      if (fds[i].revents != 0) {
        return {QueueWaitEnd::Kind::Ready, i - 1};
      }
    }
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
