#include "platform/win32/net/SocketWindow.h"

#include <map>
#include <mutex>

#include "platform/net/AsyncSocket.h"
#include "platform/net/SocketNotifier.h"
#include "platform/win32/net/SocketLink.h"

namespace platform {

namespace {

constexpr const char* kClassName = "BrisvaneSocketWindow";

std::mutex windowsMutex;
std::map<DWORD, HWND> windowsByThread;

// Whether a notification of this kind is to reach the object now; updates what may
// come next. Mutex held.
bool admit(SocketLink& link, long kind, int error) {
  if (link.finished) {
    return false;
  }
  switch (kind) {
    case FD_CONNECT:
      if (link.connectTaken || link.connectResolved) {
        return false;
      }
      link.connectResolved = true;
      link.connectError = error;
      link.finished = error != 0;
      return true;
    case FD_CLOSE:
      if (link.closeReported) {
        return false;
      }
      link.closeSeen = true;
      link.closeError = error;
      // Every byte before the close is read first; the last read offers it again.
      if (link.readHolds > 0 || link.aheadBytes > 0 || unreadBytes(link.socket) > 0) {
        return false;
      }
      link.closeReported = true;
      return true;
    case FD_READ:
      // A stale one (the bytes were read meanwhile) is dropped, and so is one that
      // a blocking reader answers itself.
      if ((link.armed & FD_READ) == 0 || link.readHolds > 0 ||
          (link.aheadBytes == 0 && unreadBytes(link.socket) == 0)) {
        return false;
      }
      break;
    case FD_ACCEPT:
      if ((link.armed & FD_ACCEPT) == 0 || !socketReady(link.socket, POLLIN)) {
        return false;
      }
      break;
    default:
      if ((link.armed & kind) == 0) {
        return false;
      }
      break;
  }
  link.armed &= ~kind;
  return true;
}

void deliverNotification(HWND window, SOCKET socket, LPARAM lParam) {
  const long kind = WSAGETSELECTEVENT(lParam);
  const int error = WSAGETSELECTERROR(lParam);
  auto link = SocketTable::instance().find(socket);
  if (!link) {
    return;
  }
  CAsyncSocket* target = nullptr;
  {
    std::lock_guard lock(SocketTable::instance().mutex());
    if (link->object == nullptr) {
      return;
    }
    if (link->window != window) {
      PostMessageA(link->window, kSocketNotificationMessage, static_cast<WPARAM>(socket), lParam);
      return;
    }
    if (admit(*link, kind, error) && (link->mask & kind) != 0) {
      target = link->object;
    }
  }
  if (target != nullptr) {
    SocketNotifier::deliver(*target, kind, error);
  }
}

LRESULT CALLBACK socketWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSocketNotificationMessage) {
    deliverNotification(hwnd, static_cast<SOCKET>(wParam), lParam);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* socketWindowClass() {
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &socketWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  (void)registered;
  return kClassName;
}

// The thread's window, destroyed when the thread ends.
struct SocketWindowHolder {
  HWND hwnd = nullptr;
  ~SocketWindowHolder() {
    if (hwnd == nullptr) {
      return;
    }
    {
      std::lock_guard lock(windowsMutex);
      windowsByThread.erase(GetCurrentThreadId());
    }
    if (IsWindow(hwnd)) {
      DestroyWindow(hwnd);
    }
  }
};

thread_local SocketWindowHolder holder;

}  // namespace

HWND currentSocketWindow() {
  if (holder.hwnd == nullptr || !IsWindow(holder.hwnd)) {
    // A message-only window: it is never shown, and only its thread's loops see it.
    holder.hwnd = CreateWindowExA(0, socketWindowClass(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    std::lock_guard lock(windowsMutex);
    windowsByThread[GetCurrentThreadId()] = holder.hwnd;
  }
  return holder.hwnd;
}

HWND socketWindowOfThread(DWORD threadId) {
  std::lock_guard lock(windowsMutex);
  const auto found = windowsByThread.find(threadId);
  return found == windowsByThread.end() ? nullptr : found->second;
}

bool takeOwnNotification(const MSG& msg, SOCKET socket, long kinds) {
  if (msg.message != kSocketNotificationMessage || static_cast<SOCKET>(msg.wParam) != socket) {
    return false;
  }
  const long kind = WSAGETSELECTEVENT(msg.lParam);
  if ((kind & kinds) == 0) {
    return false;
  }
  if (kind == FD_CONNECT) {
    if (auto link = SocketTable::instance().find(socket)) {
      std::lock_guard lock(SocketTable::instance().mutex());
      if (!link->connectResolved) {
        link->connectResolved = true;
        link->connectError = WSAGETSELECTERROR(msg.lParam);
      }
    }
  }
  return true;
}

}  // namespace platform
