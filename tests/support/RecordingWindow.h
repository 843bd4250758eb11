#pragma once

// A hidden window that records the user messages it receives (message and word
// parameter, in order) and can run a handler for them, for tests of code that
// reports to a host window. Used on the thread that created it.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/window/Wnd.h"

namespace testsupport {

struct RecordedMessage {
  UINT message;
  WPARAM wParam;
  bool operator==(const RecordedMessage&) const = default;
};

class RecordingWindow : public CWnd {
 public:
  RecordingWindow();
  ~RecordingWindow() override;

  // Runs inside the message's delivery, after it has been recorded.
  std::function<void(UINT message, WPARAM wParam)> onMessage;

  [[nodiscard]] std::vector<RecordedMessage> messages() const;
  [[nodiscard]] std::vector<UINT> numbers() const;
  [[nodiscard]] std::size_t count(UINT message) const;
  void clear();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedMessage> messages_;
};

// Dispatches the calling thread's messages until `done` holds or 10 s have passed;
// returns `done()`.
bool pumpUntil(const std::function<bool()>& done);

}  // namespace testsupport
