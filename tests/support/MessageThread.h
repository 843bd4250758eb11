#pragma once

// A thread that runs a message loop, for tests that need windows owned by another
// thread. run() executes a function on that thread and returns once it has.

#include <functional>
#include <thread>

#include "platform/window/Window.h"

namespace testsupport {

class MessageThread {
 public:
  MessageThread();
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;
  ~MessageThread();

  [[nodiscard]] DWORD threadId() const { return threadId_; }
  // A window of the thread that runs functions sent to it.
  [[nodiscard]] HWND runner() const { return runner_; }
  void run(const std::function<void()>& function) const;

 private:
  std::thread thread_;
  DWORD threadId_ = 0;
  HWND runner_ = nullptr;
};

}  // namespace testsupport
