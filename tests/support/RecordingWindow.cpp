/*
 * Records the user messages a hidden window receives and lets a test wait for them. WindowProc
 * stores each one under the mutex, then calls onMessage; the readers return copies or counts taken
 * under the same mutex. pumpUntil() keeps messages flowing until the test's condition holds.
 */
#include "tests/support/RecordingWindow.h"

#include <algorithm>
#include <chrono>

#include "platform/window/Pump.h"
#include "platform/window/Window.h"

namespace testsupport {

// Hidden and top-level: the system makes no child without a parent.
RecordingWindow::RecordingWindow() {
  CreateEx(0, AfxRegisterWndClass(0), "", 0, 0, 0, 0, 0, nullptr, nullptr);
}

RecordingWindow::~RecordingWindow() { DestroyWindow(); }

LRESULT RecordingWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Takes 0x0400 up to 0x7FFF: WM_USER + 1 is recorded, while WM_APP + 1 goes to CWnd.
  if (message >= WM_USER && message < WM_APP) {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back({message, wParam});
    }
    // Called with the mutex released, so a handler may use messages(), count() or clear(); the
    // mutex is not recursive.
    if (onMessage) {
      onMessage(message, wParam);
    }
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

std::vector<RecordedMessage> RecordingWindow::messages() const {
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
  // Messages sent from other threads count as well: the wait looks at `done` after
  // each one it answers.
  platform::PumpOptions options;
  options.done = done;
  options.keepQuit = true;
  platform::pumpMessages(std::chrono::steady_clock::now() + std::chrono::seconds(10), options);
  // Asks once more after the pump, so done must bear repeated calls.
  return done();
}

}  // namespace testsupport
