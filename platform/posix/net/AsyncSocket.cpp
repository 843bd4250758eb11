#include "platform/net/AsyncSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/net/SocketAddress.h"
#include "platform/net/SocketCalls.h"
#include "platform/posix/net/SocketErrors.h"
#include "platform/posix/net/SocketLink.h"
#include "platform/posix/net/SocketPoller.h"
#include "platform/posix/net/SocketWindow.h"
#include "platform/posix/net/SplicePipe.h"

using platform::SocketPhase;
using platform::SocketPoller;
using platform::takeWaitingRead;

namespace {

// A packet goes out as header, info and data sends, and a conversation waits for
// each answer: small sends must not wait for the peer's delayed acknowledgement.
void setNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int descriptorOf(SOCKET socket) { return static_cast<int>(socket); }

BOOL fail(int wsaError) {
  WSASetLastError(wsaError);
  return FALSE;
}

BOOL failFromErrno() {
  platform::setSocketErrorFromErrno(errno);
  return FALSE;
}

bool addressOf(int fd, bool peer, CString& text, UINT& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                          : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (result != 0) {
    platform::setSocketErrorFromErrno(errno);
    return false;
  }
  text = platform::dottedText(address).c_str();
  port = platform::portOf(address);
  return true;
}

}  // namespace

CAsyncSocket::CAsyncSocket() {
  // So that a socket made later on a worker can hand its notifications here.
  (void)platform::currentSocketWindow();
}

CAsyncSocket::~CAsyncSocket() { CAsyncSocket::Close(); }

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCSTR lpszSocketAddress) {
  if (m_hSocket != INVALID_SOCKET) {
    return fail(WSAEINVAL);
  }
  if (nSocketType != SOCK_STREAM && nSocketType != SOCK_DGRAM) {
    return fail(WSAESOCKTNOSUPPORT);
  }
  const auto address = platform::resolveIPv4(lpszSocketAddress, nSocketPort);
  if (!address) {
    return FALSE;
  }
  const int fd = ::socket(AF_INET, nSocketType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return failFromErrno();
  }
  if (nSocketType == SOCK_STREAM && nSocketPort != 0) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    const int error = errno;
    ::close(fd);
    platform::setSocketErrorFromErrno(error);
    return FALSE;
  }
  adopt(static_cast<SOCKET>(fd), lEvent);
  return TRUE;
}

void CAsyncSocket::adopt(SOCKET socket, long mask) {
  link_ = SocketPoller::instance().add(descriptorOf(socket), this, platform::currentSocketWindow(), mask);
  m_hSocket = socket;
}

BOOL CAsyncSocket::AsyncSelect(long lEvent) {
  if (!link_) {
    return fail(WSAENOTSOCK);
  }
  auto& poller = SocketPoller::instance();
  std::lock_guard lock(poller.mutex());
  link_->mask = lEvent;
  link_->armed = FD_ALL_EVENTS & ~(link_->connectResolved ? FD_CONNECT : 0);
  poller.refreshLocked(*link_);
  return TRUE;
}

BOOL CAsyncSocket::HandNotificationsTo(DWORD threadId) {
  if (!link_) {
    return fail(WSAENOTSOCK);
  }
  HWND window = platform::socketWindowOfThread(threadId);
  if (window == nullptr) {
    return fail(WSAEINVAL);
  }
  auto& poller = SocketPoller::instance();
  std::lock_guard lock(poller.mutex());
  link_->window = window;
  return TRUE;
}

void CAsyncSocket::rearm(long kinds) {
  if (!link_) {
    return;
  }
  auto& poller = SocketPoller::instance();
  std::lock_guard lock(poller.mutex());
  link_->armed |= kinds;
  poller.refreshLocked(*link_);  // no system call when the interest stays as it is
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr, int* lpSockAddrLen) {
  if (!link_) {
    return fail(WSAENOTSOCK);
  }
  if (rConnectedSocket.m_hSocket != INVALID_SOCKET || &rConnectedSocket == this) {
    return fail(WSAEINVAL);
  }
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  const int fd = ::accept4(descriptorOf(m_hSocket), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
  const int error = errno;
  rearm(FD_ACCEPT);
  if (fd < 0) {
    platform::setSocketErrorFromErrno(error);
    return FALSE;
  }
  setNoDelay(fd);
  platform::copyPeerAddress(peer, static_cast<int>(peerLength), lpSockAddr, lpSockAddrLen);
  long mask = 0;
  {
    std::lock_guard lock(SocketPoller::instance().mutex());
    mask = link_->mask;
  }
  rConnectedSocket.adopt(static_cast<SOCKET>(fd), mask);
  auto& poller = SocketPoller::instance();
  std::lock_guard lock(poller.mutex());
  auto& accepted = *rConnectedSocket.link_;
  accepted.phase = SocketPhase::Connected;
  accepted.connectResolved = true;
  accepted.armed = FD_ALL_EVENTS & ~(FD_CONNECT | FD_ACCEPT);
  poller.refreshLocked(accepted);
  return TRUE;
}

BOOL CAsyncSocket::Attach(SOCKET hSocket, long lEvent) {
  const int fd = descriptorOf(hSocket);
  if (m_hSocket != INVALID_SOCKET || hSocket == INVALID_SOCKET) {
    return fail(WSAEINVAL);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(WSAENOTSOCK);
  }
  adopt(static_cast<SOCKET>(fd), lEvent);
  auto& poller = SocketPoller::instance();
  std::lock_guard lock(poller.mutex());
  link_->phase = SocketPhase::Connected;
  link_->connectResolved = true;
  link_->armed = FD_ALL_EVENTS & ~(FD_CONNECT | FD_ACCEPT);
  poller.refreshLocked(*link_);
  return TRUE;
}

BOOL CAsyncSocket::ConnectHelper(const SOCKADDR* lpSockAddr, int nSockAddrLen) {
  if (!link_) {
    return fail(WSAENOTSOCK);
  }
  if (lpSockAddr == nullptr || nSockAddrLen <= 0) {
    return fail(WSAEFAULT);
  }
  setNoDelay(descriptorOf(m_hSocket));
  const int result = ::connect(descriptorOf(m_hSocket), lpSockAddr, static_cast<socklen_t>(nSockAddrLen));
  const int error = errno;
  if (result != 0 && error != EINPROGRESS) {
    platform::setSocketErrorFromErrno(error);
    return FALSE;
  }
  // Also a connect that completed at once is reported through the notification,
  // so that every caller learns the outcome the same way.
  auto& poller = SocketPoller::instance();
  std::lock_guard lock(poller.mutex());
  link_->phase = SocketPhase::Connecting;
  poller.refreshLocked(*link_);
  return fail(WSAEWOULDBLOCK);
}

int CAsyncSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
  if (!platform::bufferCallAllowed(m_hSocket, lpBuf, nBufLen)) {
    return SOCKET_ERROR;
  }
  const ssize_t sent = ::send(descriptorOf(m_hSocket), lpBuf, static_cast<std::size_t>(nBufLen), nFlags | MSG_NOSIGNAL);
  if (sent < 0) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      rearm(FD_WRITE);
    }
    WSASetLastError(error == EPIPE ? brokenPipeError() : platform::wsaErrorFromErrno(error));
    return SOCKET_ERROR;
  }
  return static_cast<int>(sent);
}

int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
  if (!platform::bufferCallAllowed(m_hSocket, lpBuf, nBufLen)) {
    return SOCKET_ERROR;
  }
  const ssize_t got = ::recv(descriptorOf(m_hSocket), lpBuf, static_cast<std::size_t>(nBufLen), nFlags);
  const int error = errno;
  return finishReceive(got, error, nBufLen, (nFlags & MSG_OOB) != 0 ? FD_OOB : FD_READ);
}

int CAsyncSocket::finishReceive(ssize_t got, int error, int nCount, long consumed) {
  rearm(consumed);
  if (got < 0) {
    platform::setSocketErrorFromErrno(error);
    return SOCKET_ERROR;
  }
  if (got == 0 && nCount > 0) {
    if (const int reset = takePendingError(); reset != 0) {
      WSASetLastError(reset);
      return SOCKET_ERROR;
    }
  }
  return static_cast<int>(got);
}

BOOL CAsyncSocket::ShutDown(int nHow) {
  if (m_hSocket == INVALID_SOCKET) {
    return fail(WSAENOTSOCK);
  }
  if (nHow < receives || nHow > both) {
    return fail(WSAEINVAL);
  }
  if (::shutdown(descriptorOf(m_hSocket), nHow) != 0) {
    return failFromErrno();
  }
  if (nHow != receives) {
    sendShutDown_ = true;
  }
  return TRUE;
}

BOOL CAsyncSocket::IOCtl(long lCommand, DWORD* lpArgument) {
  if (m_hSocket == INVALID_SOCKET) {
    return fail(WSAENOTSOCK);
  }
  if (lCommand != static_cast<long>(FIONREAD) || lpArgument == nullptr) {
    return fail(WSAEINVAL);
  }
  int unread = 0;
  if (::ioctl(descriptorOf(m_hSocket), FIONREAD, &unread) != 0) {
    return failFromErrno();
  }
  *lpArgument = static_cast<DWORD>(unread);
  return TRUE;
}

SOCKET CAsyncSocket::Detach() {
  const SOCKET socket = m_hSocket;
  if (socket == INVALID_SOCKET) {
    return socket;
  }
  if (link_) {
    SocketPoller::instance().remove(*link_);
    link_.reset();
  }
  m_hSocket = INVALID_SOCKET;
  sendShutDown_ = false;
  splicePipe_.reset();
  copyBuffer_.reset();
  return socket;
}

void CAsyncSocket::Close() {
  const SOCKET socket = Detach();
  if (socket != INVALID_SOCKET) {
    ::close(descriptorOf(socket));
  }
}

BOOL CAsyncSocket::GetPeerName(CString& rPeerAddress, UINT& rPeerPort) {
  if (m_hSocket == INVALID_SOCKET) {
    return fail(WSAENOTSOCK);
  }
  return addressOf(descriptorOf(m_hSocket), true, rPeerAddress, rPeerPort) ? TRUE : FALSE;
}

BOOL CAsyncSocket::GetSockName(CString& rSocketAddress, UINT& rSocketPort) {
  if (m_hSocket == INVALID_SOCKET) {
    return fail(WSAENOTSOCK);
  }
  return addressOf(descriptorOf(m_hSocket), false, rSocketAddress, rSocketPort) ? TRUE : FALSE;
}

int CAsyncSocket::takePendingError() {
  if (!link_) {
    return 0;
  }
  std::lock_guard lock(SocketPoller::instance().mutex());
  return std::exchange(link_->pendingError, 0);
}

int CAsyncSocket::brokenPipeError() {
  // The system says "broken pipe" for three things Winsock tells apart.
  if (link_) {
    std::lock_guard lock(SocketPoller::instance().mutex());
    if (link_->phase != SocketPhase::Connected) {
      return WSAENOTCONN;
    }
  }
  if (const int reset = takePendingError(); reset != 0) {
    return reset;
  }
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  if (::getpeername(descriptorOf(m_hSocket), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    return errno == ENOTCONN ? WSAENOTCONN : WSAECONNRESET;
  }
  return sendShutDown_ ? WSAESHUTDOWN : WSAECONNRESET;
}

std::uint64_t CAsyncSocket::LinkId() const { return link_ ? link_->id : 0; }

void CAsyncSocket::NoteReadAhead(std::size_t bytes) {
  if (!link_) {
    return;
  }
  auto& poller = SocketPoller::instance();
  std::lock_guard lock(poller.mutex());
  link_->aheadBytes = bytes;
  // Bytes read ahead outside a ReadHold would otherwise wait for the socket's next.
  if (takeWaitingRead(*link_) && !platform::postSocketNotification(link_->window, link_->id, FD_READ, 0)) {
    link_->queued &= ~FD_READ;
  }
  poller.refreshLocked(*link_);
}

int CAsyncSocket::TakeConnectOutcome() {
  if (!link_) {
    return WSAENOTSOCK;
  }
  auto& poller = SocketPoller::instance();
  std::lock_guard lock(poller.mutex());
  link_->connectTaken = true;
  const int error = platform::resolveConnect(*link_);
  poller.refreshLocked(*link_);
  return error;
}

CAsyncSocket::ReadHold::ReadHold(CAsyncSocket& socket) : link_(socket.link_) {
  if (link_) {
    std::lock_guard lock(SocketPoller::instance().mutex());
    ++link_->readHolds;  // the interest drops read the next time it is brought in line
  }
}

CAsyncSocket::ReadHold::~ReadHold() {
  if (link_) {
    auto& poller = SocketPoller::instance();
    std::lock_guard lock(poller.mutex());
    --link_->readHolds;
    link_->armed |= FD_READ;
    // The next packet's bytes are often here already: their notification is posted
    // at once rather than after a round through the poller's thread.
    if (takeWaitingRead(*link_) && !platform::postSocketNotification(link_->window, link_->id, FD_READ, 0)) {
      link_->queued &= ~FD_READ;
    }
    poller.refreshLocked(*link_);
  }
}
