/*
 * Carries notifications from the poller to the owning thread as window messages and ends in a call
 * on the socket's object. A message names its link by id, so one that outlives its link finds
 * nothing and is dropped. The link's state changes under the poller's mutex, while the object is
 * called without it. A blocking call can take a message through takeOwnNotification before it is
 * dispatched.
 */
#include "platform/posix/net/SocketWindow.h"

#include <mutex>

#include "platform/net/AsyncSocket.h"
#include "platform/net/SocketNotifier.h"
#include "platform/posix/net/SocketLink.h"
#include "platform/posix/net/SocketPoller.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTable.h"

namespace platform {

namespace {

constexpr const char* kClassName = "BrisvaneSocketWindow";

long kindOf(LPARAM lParam) { return LOWORD(static_cast<DWORD_PTR>(lParam)); }
int errorOf(LPARAM lParam) { return HIWORD(static_cast<DWORD_PTR>(lParam)); }

void deliverNotification(HWND window, std::uint64_t id, LPARAM lParam) {
  const long kind = kindOf(lParam);
  // Chosen under the mutex but called after its release: a handler that calls back into the poller
  // would otherwise lock a mutex its own thread holds.
  CAsyncSocket* target = nullptr;
  {
    // find takes the poller's mutex itself, so it has to run before the lock below. The link may
    // be removed between the two, hence the second look at closed.
    auto link = SocketPoller::instance().find(id);
    if (!link) {
      return;
    }
    auto& poller = SocketPoller::instance();
    std::lock_guard lock(poller.mutex());
    if (link->closed) {
      return;
    }
    if (link->window != window) {
      // The socket was handed to another thread after this was posted.
      if (!PostMessageA(link->window, kSocketNotificationMessage, static_cast<WPARAM>(id), lParam)) {
        // The kind stays queued while the message is on its way to the new window; only a failed
        // post takes the mark back.
        link->queued &= ~kind;
        poller.refreshLocked(*link);
      }
      return;
    }
    link->queued &= ~kind;
    // The mask is read at delivery, so a kind no longer asked for is dropped even if it was posted
    // earlier.
    if ((link->mask & kind) != 0 && notificationStillHolds(*link, kind)) {
      target = link->object;
    }
    poller.refreshLocked(*link);
  }
  if (target != nullptr) {
    SocketNotifier::deliver(*target, kind, errorOf(lParam));
  }
}

LRESULT socketWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSocketNotificationMessage) {
    deliverNotification(hwnd, static_cast<std::uint64_t>(wParam), lParam);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* socketWindowClass() {
  // The static makes the registration happen once in the process, even when several threads arrive
  // together.
  static const bool registered = registerWindowClass(WindowClass{kClassName, &socketWindowProc, 0, nullptr});
  (void)registered;
  return kClassName;
}

// The thread's window, destroyed when the thread ends.
struct SocketWindowHolder {
  HWND hwnd = nullptr;
  ~SocketWindowHolder() {
    if (hwnd != nullptr) {
      DestroyWindow(hwnd);
    }
  }
};

thread_local SocketWindowHolder holder;

}  // namespace

HWND currentSocketWindow() {
  // The handle may outlast its window, in which case a new window is made.
  if (holder.hwnd == nullptr || !IsWindow(holder.hwnd)) {
    holder.hwnd = CreateWindowExA(0, socketWindowClass(), "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  return holder.hwnd;
}

HWND socketWindowOfThread(DWORD threadId) {
  auto& table = WindowTable::instance();
  for (const auto& record : table.windowsOfThread(threadId)) {
    std::lock_guard lock(table.mutex());
    if (!record->destroyed && record->className == kClassName) {
      return record->hwnd;
    }
  }
  return nullptr;
}

bool postSocketNotification(HWND window, std::uint64_t linkId, long kind, int error) {
  // Kind and error share one value: FD_READ (0x01) with WSAECONNRESET (10054, 0x2746) gives
  // 0x27460001.
  const LPARAM lParam = MAKELPARAM(static_cast<WORD>(kind), static_cast<WORD>(error));
  return PostMessageA(window, kSocketNotificationMessage, static_cast<WPARAM>(linkId), lParam) != FALSE;
}

bool takeOwnNotification(const MSG& msg, std::uint64_t linkId, long kinds) {
  if (msg.message != kSocketNotificationMessage || static_cast<std::uint64_t>(msg.wParam) != linkId) {
    return false;
  }
  const long kind = kindOf(msg.lParam);
  if ((kind & kinds) == 0) {
    return false;
  }
  if (auto link = SocketPoller::instance().find(linkId)) {
    auto& poller = SocketPoller::instance();
    std::lock_guard lock(poller.mutex());
    // A message from a window the link has since left does not touch the queued mark.
    if (link->window == msg.hwnd) {
      link->queued &= ~kind;
      poller.refreshLocked(*link);
    }
  }
  return true;
}

}  // namespace platform
