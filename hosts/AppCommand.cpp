// brisvane app: the stand-in for a site's running application. It shows one
// top-level window with the title given, published to the machine's other
// processes, and ends when that window is asked to close with message 1736 (after
// the delay given), unless it is told to ignore the request. SIGTERM and SIGINT
// end it cleanly too.

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "hosts/Commands.h"
#include "platform/sync/Thread.h"
#include "platform/window/Window.h"
#include "platform/window/shared/Publishing.h"

namespace hosts {
namespace {

constexpr UINT kCloseRequest = WM_USER + 712;  // the library's request to close (1736)
constexpr UINT kCloseNow = WM_APP + 1;
constexpr UINT_PTR kCloseTimer = 1;
constexpr const char* kClassName = "BrisvaneSiteApplication";

struct Arguments {
  std::string title;
  bool ignoreClose = false;
  unsigned closeDelay = 0;
};

struct AppState {
  const Arguments* arguments = nullptr;
  bool closing = false;
};

[[noreturn]] void fail(const std::string& message, int code = kExitFailure) {
  std::cerr << "app: " << message << '\n';
  throw CLI::RuntimeError(code);
}

AppState* stateOf(HWND hwnd) { return reinterpret_cast<AppState*>(GetWindowLongA(hwnd, GWL_USERDATA)); }

void onCloseRequest(HWND hwnd, AppState& state) {
  if (state.arguments->ignoreClose) {
    std::cout << "app: ignored the request to close" << std::endl;
    return;
  }
  if (state.closing) return;
  state.closing = true;
  // The request is answered first; the window goes afterwards, from the queue.
  if (state.arguments->closeDelay > 0) {
    SetTimer(hwnd, kCloseTimer, state.arguments->closeDelay, nullptr);
  } else {
    PostMessageA(hwnd, kCloseNow, 0, 0);
  }
}

LRESULT appProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  AppState* state = stateOf(hwnd);
  switch (message) {
    case kCloseRequest:
      if (state != nullptr) onCloseRequest(hwnd, *state);
      return 0;
    case WM_TIMER:
      if (wParam != kCloseTimer) break;
      KillTimer(hwnd, kCloseTimer);
      DestroyWindow(hwnd);
      return 0;
    case kCloseNow:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Turns SIGTERM and SIGINT into a close of the window, on the window's thread. The
// signals are blocked in every thread (the mask is set before any thread starts)
// and taken here by sigwait.
class StopSignals {
 public:
  explicit StopSignals(HWND window) : window_(window) {
    thread_ = std::thread([this] {
      const sigset_t set = stopSignals();
      int signal = 0;
      while (sigwait(&set, &signal) == 0 && !finishing_.load()) PostMessageA(window_, kCloseNow, 0, 0);
    });
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals() {
    finishing_.store(true);
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }

 private:
  HWND window_;
  std::atomic<bool> finishing_{false};
  std::thread thread_;
};

// The window with the state it points to, destroyed when it goes (if the loop
// ended some other way).
class AppWindow {
 public:
  explicit AppWindow(const Arguments& arguments) {
    state_.arguments = &arguments;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &appProcedure;
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    hwnd_ = CreateWindowExA(0, kClassName, arguments.title.c_str(), WS_OVERLAPPED, 0, 0, 320, 200, nullptr, nullptr,
                            nullptr, nullptr);
    if (hwnd_ != nullptr) SetWindowLongA(hwnd_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&state_));
  }
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;
  ~AppWindow() {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  [[nodiscard]] HWND get() const { return hwnd_; }

 private:
  AppState state_;
  HWND hwnd_ = nullptr;
};

void runApp(const Arguments& arguments) {
  if (arguments.title.empty()) fail("the title must not be empty", kExitUsage);
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  platform::enablePublishing();

  const AppWindow window(arguments);
  if (window.get() == nullptr) fail("cannot create the window");
  {
    const StopSignals stop(window.get());
    std::cout << "app: running as \"" << arguments.title << "\" (pid " << GetCurrentProcessId() << ")" << std::endl;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  std::cout << "app: closed" << std::endl;
}

}  // namespace

void addAppCommand(CLI::App& app) {
  auto args = std::make_shared<Arguments>();
  CLI::App* command = app.add_subcommand("app", "stand in for a site's running application until it is asked to close");
  command->add_option("--title", args->title, "the title of its window, which the site looks for")->required();
  command->add_flag("--ignore-close", args->ignoreClose, "answer the request to close (message 1736) but keep running");
  command->add_option("--close-delay", args->closeDelay, "milliseconds between the request to close and the end")
      ->check(CLI::Range(0u, 3'600'000u));
  command->footer(
      "It prints one line when it starts and one when it ends. SIGTERM or SIGINT end it at once,\n"
      "also with --ignore-close.\n" +
      exitStatusHelp(kUsedByOther));
  command->callback([args] { runApp(*args); });
}

}  // namespace hosts
