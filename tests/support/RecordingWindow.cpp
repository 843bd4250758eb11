/*
 * Records messages from WM_USER up to but not including WM_APP and passes the rest to CWnd.
 * WindowProc stores each one before calling the handler, and the query methods read the list under
 * the same mutex. pumpUntil() drives the delivery on the calling thread, alternating between
 * dispatching queued messages and waiting for input until its condition holds.
 */
#include "tests/support/RecordingWindow.h"

#include <algorithm>
#include <chrono>

#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"

namespace testsupport {

RecordingWindow::RecordingWindow() {
  CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr);
}

// The window goes while this object is still a RecordingWindow, so messages sent during
// destruction still find its members alive.
RecordingWindow::~RecordingWindow() { DestroyWindow(); }

LRESULT RecordingWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER && message < WM_APP) {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back({message, wParam});
    }
    // The lock is released by now because a handler may call messages() or count(), which take the
    // same non-recursive mutex and would deadlock.
    if (onMessage) {
      onMessage(message, wParam);
    }
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

std::vector<RecordedMessage> RecordingWindow::messages() const {
  // The caller gets a copy, which later messages do not change.
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<UINT> RecordingWindow::numbers() const {
  std::lock_guard lock(mutex_);
  std::vector<UINT> numbers;
  for (const auto& m : messages_) numbers.push_back(m.message);
  return numbers;
}

std::size_t RecordingWindow::count(UINT message) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(),
                                                [&](const RecordedMessage& m) { return m.message == message; }));
}

void RecordingWindow::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

bool pumpUntil(const std::function<bool()>& done) {
  // Messages sent from other threads count as well: each one is followed by a look
  // at `done` (the pumping waits of the platform answer them without returning).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto queue = platform::MessageQueue::current();
  for (;;) {
    if (done()) return true;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit message has been removed from the queue, so it is posted again with its exit
        // code for an outer loop to see.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return done();
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      if (done()) return true;
    }
    if (done()) return true;  // a sent message may have been answered inside PeekMessageA
    if (!queue->waitForInput(deadline)) return done();
  }
}

}  // namespace testsupport
