/*
 * Lends tests a second thread that owns a window. The constructor starts it and waits until the
 * window has been created; run() then sends that window a kRun message with a pointer to the
 * function, which runnerProc calls. The destructor ends the loop through the same path.
 */
#include "tests/support/MessageThread.h"

#include <future>

#include "platform/sync/Thread.h"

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
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &runnerProc;
    windowClass.lpszClassName = "BrisvaneTestRunner";
    return RegisterClassA(&windowClass) != 0;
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
    // Hidden and top-level: the system makes no child without a parent.
    HWND runner = CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    started.set_value({GetCurrentThreadId(), runner});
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
  // PostQuitMessage acts on its caller's queue, so it has to run on the loop's thread; otherwise
  // join() would not return.
  run([] { PostQuitMessage(0); });
  thread_.join();
}

void MessageThread::run(const std::function<void()>& function) const {
  // SendMessageA returns after runnerProc has answered, so the caller's function outlives the
  // pointer.
  SendMessageA(runner_, kRun, 0, reinterpret_cast<LPARAM>(&function));
}

}  // namespace testsupport
