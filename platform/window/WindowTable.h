#pragma once

// The process-wide table of windows, the POSIX backend's: it stays here while code
// outside the window service uses it.
//
// Records are shared: a call that runs a window's procedure holds the record, so a
// window destroyed meanwhile leaves a dead record behind instead of freed memory. A record's hwnd, threadId, queue, className and
// remote are set before the record enters the table and never change, so they are
// read without the lock; every other field is guarded by the table's mutex. No
// procedure is ever called with it held.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/window/SentMessageWait.h"
#include "platform/window/Window.h"

class CWnd;

namespace platform {

class MessageQueue;
struct SharedSurface;

// A window that lives in another process (published under the machine root). The
// table forwards messages to it.
class RemoteWindow {
 public:
  virtual ~RemoteWindow() = default;
  virtual LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // As send, giving up when the deadline passes first (TimedOut, and no result).
  virtual SendEnd sendUntil(UINT message, WPARAM wParam, LPARAM lParam, Deadline deadline, LRESULT* result) = 0;
  virtual bool post(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  [[nodiscard]] virtual DWORD processId() const = 0;
  [[nodiscard]] virtual DWORD threadId() const = 0;
  [[nodiscard]] virtual bool alive() const = 0;
};

struct WindowRecord {
  HWND hwnd = nullptr;
  DWORD threadId = 0;
  std::weak_ptr<MessageQueue> queue;
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  RECT rect{};  // screen coordinates for top-level windows, parent client otherwise
  WNDPROC proc = nullptr;
  CWnd* object = nullptr;                   // the C++ object attached, if any
  std::unique_ptr<CWnd> temporaryObject;    // a wrapper made by CWnd::FromHandle
  HFONT font = nullptr;
  bool updatePending = false;
  bool erasePending = false;
  RECT updateRect{};
  std::shared_ptr<SharedSurface> surface;   // a top-level window's picture, made on first use
  bool destroyed = false;
  bool destroying = false;
  std::shared_ptr<void> controlState;       // per-window state of a built-in control
  std::unique_ptr<RemoteWindow> remote;     // set for a window of another process
};

using RecordPtr = std::shared_ptr<WindowRecord>;

class WindowTable {
 public:
  static WindowTable& instance();

  // A new record with a fresh handle; `fill` sets its fields (under the lock) before
  // any other thread can find it.
  RecordPtr create(const std::function<void(WindowRecord&)>& fill);
  RecordPtr find(HWND hwnd);          // null when unknown or destroyed
  void remove(HWND hwnd);
  std::vector<RecordPtr> childrenOf(HWND hwnd);
  std::vector<RecordPtr> windowsOfThread(DWORD threadId);
  std::vector<RecordPtr> topLevelWindows();
  // The first window of the thread with a pending update that matches `hwnd` (null:
  // any window of the thread).
  RecordPtr paintable(DWORD threadId, HWND hwnd);
  HWND addRemote(std::unique_ptr<RemoteWindow> remote, const std::string& title);

  std::recursive_mutex& mutex() { return mutex_; }

  // Called when a top-level window's title changes or it is created or destroyed, so
  // that it can be published to other processes.
  using TopLevelObserver = std::function<void(HWND, const std::string& title, bool exists)>;
  void setTopLevelObserver(TopLevelObserver observer);
  void notifyTopLevel(HWND hwnd, const std::string& title, bool exists);
  // Consulted by FindWindowA when no window of this process matches.
  using RemoteFinder = std::function<HWND(const std::string& title)>;
  void setRemoteFinder(RemoteFinder finder);
  HWND findRemote(const std::string& title);

 private:
  std::recursive_mutex mutex_;
  std::map<UINT_PTR, RecordPtr> records_;
  UINT_PTR nextHandle_ = 0x10010;
  TopLevelObserver observer_;
  RemoteFinder remoteFinder_;
};

// Fields that may change after creation, read under the table's lock.
[[nodiscard]] HWND parentOf(const WindowRecord& record);
[[nodiscard]] LONG_PTR idOf(const WindowRecord& record);

// Runs a window's procedure for a message on the calling thread.
LRESULT callWindowProc(const RecordPtr& record, UINT message, WPARAM wParam, LPARAM lParam);

// Window classes.
struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  UINT style = 0;
  HBRUSH background = nullptr;
};
// Registers a class for the process unless one of that name exists (case-insensitive).
bool registerWindowClass(const WindowClass& windowClass);
const WindowClass* findWindowClass(const std::string& name);

}  // namespace platform
