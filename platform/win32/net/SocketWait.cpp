#include "platform/net/SocketWait.h"

#include <mutex>

#include "platform/win32/net/SocketLink.h"
#include "platform/win32/net/SocketWindow.h"
#include "platform/window/Pump.h"

namespace platform {

namespace {

// While a thread other than the notified one blocks on the socket, Winsock posts
// to that thread's window, so that the wait wakes; what it does not consume is
// passed on from there to the notified thread's.
class BorrowedNotifications {
 public:
  explicit BorrowedNotifications(SOCKET socket) : socket_(socket), link_(SocketTable::instance().find(socket)) {
    HWND here = currentSocketWindow();
    if (!link_) {
      return;
    }
    {
      std::lock_guard lock(SocketTable::instance().mutex());
      borrowed_ = link_->window != here;
    }
    if (borrowed_) {
      registerNotifications(socket_, here);
    }
  }
  BorrowedNotifications(const BorrowedNotifications&) = delete;
  BorrowedNotifications& operator=(const BorrowedNotifications&) = delete;
  ~BorrowedNotifications() {
    if (!borrowed_) {
      return;
    }
    HWND owner = nullptr;
    {
      std::lock_guard lock(SocketTable::instance().mutex());
      owner = link_->object != nullptr ? link_->window : nullptr;
    }
    if (owner != nullptr) {
      registerNotifications(socket_, owner);
    }
  }

 private:
  SOCKET socket_;
  std::shared_ptr<SocketLink> link_;
  bool borrowed_ = false;
};

}  // namespace

SocketWaitEnd waitForSocket(const SocketWaitRequest& request) {
  const BorrowedNotifications borrowed(request.socket);
  // The notifications only wake the wait; the socket itself says whether it is
  // ready, so that one posted before the call and read meanwhile misleads nothing.
  bool stopped = false;
  QueueWaitOptions options;
  options.intercept = [&](const MSG& msg) { return takeOwnNotification(msg, request.socket, request.consumedKinds); };
  options.done = [&] {
    stopped = request.stop();
    return stopped || socketReady(request.socket, request.pollEvents);
  };
  options.keepQuit = true;
  switch (waitOnQueue(std::nullopt, options).kind) {
    case QueueWaitEnd::Kind::Done:
      return stopped ? SocketWaitEnd::Stopped : SocketWaitEnd::Ready;
    case QueueWaitEnd::Kind::Quit:
      return SocketWaitEnd::Quit;
    default:
      return SocketWaitEnd::Ready;  // a failed wait too: the call itself reports what is wrong
  }
}

void wakeSocketWaits(DWORD threadId) { PostThreadMessageA(threadId, WM_NULL, 0, 0); }

}  // namespace platform
