#include "platform/win32/net/SocketLink.h"

#include <mutex>

#include "platform/win32/net/SocketWindow.h"

namespace platform {

SocketTable& SocketTable::instance() {
  static SocketTable table;
  return table;
}

std::shared_ptr<SocketLink> SocketTable::add(SOCKET socket, CAsyncSocket* object, HWND window, long mask) {
  std::lock_guard lock(mutex_);
  auto link = std::make_shared<SocketLink>(nextId_++, socket);
  link->object = object;
  link->window = window;
  link->mask = mask;
  link->armed = FD_ALL_EVENTS;
  links_[socket] = link;
  return link;
}

void SocketTable::remove(const SocketLink& link) {
  std::lock_guard lock(mutex_);
  if (auto found = links_.find(link.socket); found != links_.end() && found->second.get() == &link) {
    found->second->object = nullptr;
    links_.erase(found);
  }
}

std::shared_ptr<SocketLink> SocketTable::find(SOCKET socket) {
  std::lock_guard lock(mutex_);
  const auto found = links_.find(socket);
  return found == links_.end() ? nullptr : found->second;
}

void startWinsock() {
  // Never cleaned up: sockets may be closed by objects that outlive main.
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  (void)started;
}

bool registerNotifications(SOCKET socket, HWND window) {
  return WSAAsyncSelect(socket, window, kSocketNotificationMessage, FD_ALL_EVENTS) == 0;
}

std::size_t unreadBytes(SOCKET socket) {
  u_long unread = 0;
  return ioctlsocket(socket, FIONREAD, &unread) == 0 ? unread : 0;
}

bool socketReady(SOCKET socket, short pollEvents) {
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  if ((pollEvents & POLLIN) != 0) {
    FD_SET(socket, &readable);
  }
  if ((pollEvents & POLLOUT) != 0) {
    FD_SET(socket, &writable);
  }
  // Urgent data and a failed connect are both "exceptional" to select.
  FD_SET(socket, &failed);
  timeval now{0, 0};
  if (select(0, &readable, &writable, &failed, &now) == SOCKET_ERROR) {
    return true;
  }
  const bool read = FD_ISSET(socket, &readable) != 0;
  const bool write = FD_ISSET(socket, &writable) != 0;
  const bool exceptional = FD_ISSET(socket, &failed) != 0;
  return ((pollEvents & POLLIN) != 0 && read) || ((pollEvents & POLLPRI) != 0 && exceptional) ||
         ((pollEvents & POLLOUT) != 0 && (write || exceptional));
}

void offerClose(SocketLink& link) {
  if (!link.closeSeen || link.closeReported || link.readHolds > 0 || link.aheadBytes > 0 ||
      unreadBytes(link.socket) > 0) {
    return;
  }
  PostMessageA(link.window, kSocketNotificationMessage, static_cast<WPARAM>(link.socket),
               WSAMAKESELECTREPLY(FD_CLOSE, link.closeError));
}

}  // namespace platform
