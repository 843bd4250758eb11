/*
 * Waits for a socket while keeping the thread's messages and timers running. Each round tests the
 * stop condition, empties the message queue, then sleeps in poll on the socket and the queue's
 * wake descriptor.
 */
#include "platform/net/SocketWait.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "platform/net/SocketWindow.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

int millisecondsUntil(std::optional<std::chrono::steady_clock::time_point> due) {
  if (!due) {
    return -1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (*due <= now) {
    return 0;
  }
  // Rounded up: with 0.4 ms left the result is 1, not 0, so poll does not spin until the timer is
  // due.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

void drain(int eventFd) {
  std::uint64_t value = 0;
  [[maybe_unused]] auto got = ::read(eventFd, &value, sizeof value);
}

}  // namespace

SocketWaitEnd waitForSocket(const SocketWaitRequest& request) {
  const auto queue = MessageQueue::current();
  const int wakeFd = queue->wakeFd();
  for (;;) {
    if (request.stop && request.stop()) {
      return SocketWaitEnd::Stopped;
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Posted again so that the thread's own loop also gets it.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return SocketWaitEnd::Quit;
      }
      if (takeOwnNotification(msg, request.linkId, request.consumedKinds)) {
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      // The handler just run may have closed the socket or cancelled the call.
      if (request.stop && request.stop()) {
        return SocketWaitEnd::Stopped;
      }
    }
    std::array<pollfd, 2> fds{{{wakeFd, POLLIN, 0}, {request.fd, request.pollEvents, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), millisecondsUntil(queue->timerDue()));
    if (ready < 0 && errno != EINTR) {
      return SocketWaitEnd::Ready;  // the call itself reports what is wrong
    }
    // Errors and hang-ups count as ready too; the caller's next socket call reports them.
    if (fds[1].revents != 0) {
      return SocketWaitEnd::Ready;
    }
    if (fds[0].revents != 0) {
      // Drained before messages are looked at again, so none posted earlier is missed.
      drain(wakeFd);
    }
  }
}

}  // namespace platform
