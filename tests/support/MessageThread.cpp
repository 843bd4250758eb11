#include "tests/support/MessageThread.h"

#include <future>

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowTable.h"

namespace testsupport {

namespace {

constexpr UINT kRun = WM_APP + 1;

LRESULT runnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRun) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 1;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* runnerClass() {
  static const bool registered = [] {
    platform::registerWindowClass(platform::WindowClass{"BrisvaneTestRunner", &runnerProc, 0, nullptr});
    return true;
  }();
  (void)registered;
  return "BrisvaneTestRunner";
}

}  // namespace

MessageThread::MessageThread() {
  std::promise<std::pair<DWORD, HWND>> started;
  auto ready = started.get_future();
  const char* className = runnerClass();
  thread_ = std::thread([&started, className] {
    HWND runner = CreateWindowExA(0, className, "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    started.set_value({platform::MessageQueue::current()->threadId(), runner});
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    DestroyWindow(runner);
  });
  std::tie(threadId_, runner_) = ready.get();
}

MessageThread::~MessageThread() {
  run([] { PostQuitMessage(0); });
  thread_.join();
}

void MessageThread::run(const std::function<void()>& function) const {
  SendMessageA(runner_, kRun, 0, reinterpret_cast<LPARAM>(&function));
}

}  // namespace testsupport
