#include "platform/net/AsyncSocket.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/net/SocketAddress.h"
#include "platform/net/SocketCalls.h"
#include "platform/win32/net/SocketLink.h"
#include "platform/win32/net/SocketWindow.h"

namespace platform {
// Nothing moves socket bytes through a pipe on Windows; the type completes the
// object's layout, which both systems share.
class SplicePipe {};
}  // namespace platform

using platform::SocketTable;

namespace {

// A packet goes out as header, info and data sends, and a conversation waits for
// each answer: small sends must not wait for the peer's delayed acknowledgement.
void setNoDelay(SOCKET socket) {
  const BOOL on = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

BOOL fail(int wsaError) {
  WSASetLastError(wsaError);
  return FALSE;
}

bool addressOf(SOCKET socket, bool peer, CString& text, UINT& port) {
  sockaddr_in address{};
  int length = sizeof address;
  const int result = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                          : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  if (result != 0) {
    return false;  // Winsock has set the error
  }
  text = platform::dottedText(address).c_str();
  port = platform::portOf(address);
  return true;
}

void postNotification(const platform::SocketLink& link, long kind, int error) {
  PostMessageA(link.window, platform::kSocketNotificationMessage, static_cast<WPARAM>(link.socket),
               WSAMAKESELECTREPLY(kind, error));
}

// Bytes that wait (read ahead or on the socket) stand for a read notification; it
// is posted at once rather than waiting for Winsock's next. Mutex held.
void offerWaitingRead(platform::SocketLink& link) {
  if ((link.armed & FD_READ) != 0 && link.readHolds == 0 &&
      (link.aheadBytes > 0 || platform::unreadBytes(link.socket) > 0)) {
    postNotification(link, FD_READ, 0);
  }
}

}  // namespace

CAsyncSocket::CAsyncSocket() {
  platform::startWinsock();
  // So that a socket made later on a worker can hand its notifications here.
  (void)platform::currentSocketWindow();
}

CAsyncSocket::~CAsyncSocket() { CAsyncSocket::Close(); }

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCSTR lpszSocketAddress) {
  platform::startWinsock();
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
  const SOCKET socket = ::socket(AF_INET, nSocketType, 0);
  if (socket == INVALID_SOCKET) {
    return FALSE;
  }
  if (nSocketType == SOCK_STREAM && nSocketPort != 0) {
    // Winsock's SO_REUSEADDR would let this socket take a port that another one
    // listens on; exclusive use refuses that and still takes a port whose last
    // connections wait out TIME_WAIT.
    const BOOL on = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  }
  if (bind(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    const int error = WSAGetLastError();
    closesocket(socket);
    WSASetLastError(error);
    return FALSE;
  }
  adopt(socket, lEvent);
  return TRUE;
}

void CAsyncSocket::adopt(SOCKET socket, long mask) {
  HWND window = platform::currentSocketWindow();
  link_ = SocketTable::instance().add(socket, this, window, mask);
  m_hSocket = socket;
  platform::registerNotifications(socket, window);  // also makes the socket non-blocking
}

BOOL CAsyncSocket::AsyncSelect(long lEvent) {
  if (!link_) {
    return fail(WSAENOTSOCK);
  }
  std::lock_guard lock(SocketTable::instance().mutex());
  link_->mask = lEvent;
  link_->armed = FD_ALL_EVENTS & ~(link_->connectResolved ? FD_CONNECT : 0);
  offerWaitingRead(*link_);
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
  {
    std::lock_guard lock(SocketTable::instance().mutex());
    link_->window = window;
  }
  // What Winsock posted to the old window is passed on from there.
  return platform::registerNotifications(m_hSocket, window) ? TRUE : FALSE;
}

void CAsyncSocket::rearm(long kinds) {
  if (!link_) {
    return;
  }
  std::lock_guard lock(SocketTable::instance().mutex());
  link_->armed |= kinds;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr, int* lpSockAddrLen) {
  if (!link_) {
    return fail(WSAENOTSOCK);
  }
  if (rConnectedSocket.m_hSocket != INVALID_SOCKET || &rConnectedSocket == this) {
    return fail(WSAEINVAL);
  }
  sockaddr_in peer{};
  int peerLength = sizeof peer;
  rearm(FD_ACCEPT);
  const SOCKET socket = ::accept(m_hSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength);
  if (socket == INVALID_SOCKET) {
    return FALSE;
  }
  setNoDelay(socket);
  platform::copyPeerAddress(peer, peerLength, lpSockAddr, lpSockAddrLen);
  long mask = 0;
  {
    std::lock_guard lock(SocketTable::instance().mutex());
    mask = link_->mask;
  }
  rConnectedSocket.adopt(socket, mask);
  std::lock_guard lock(SocketTable::instance().mutex());
  rConnectedSocket.link_->connectResolved = true;
  rConnectedSocket.link_->armed = FD_ALL_EVENTS & ~(FD_CONNECT | FD_ACCEPT);
  return TRUE;
}

BOOL CAsyncSocket::Attach(SOCKET hSocket, long lEvent) {
  if (m_hSocket != INVALID_SOCKET || hSocket == INVALID_SOCKET) {
    return fail(WSAEINVAL);
  }
  int type = 0;
  int length = sizeof type;
  if (getsockopt(hSocket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0) {
    return fail(WSAENOTSOCK);
  }
  adopt(hSocket, lEvent);
  std::lock_guard lock(SocketTable::instance().mutex());
  link_->connectResolved = true;
  link_->armed = FD_ALL_EVENTS & ~(FD_CONNECT | FD_ACCEPT);
  return TRUE;
}

BOOL CAsyncSocket::ConnectHelper(const SOCKADDR* lpSockAddr, int nSockAddrLen) {
  if (!link_) {
    return fail(WSAENOTSOCK);
  }
  if (lpSockAddr == nullptr || nSockAddrLen <= 0) {
    return fail(WSAEFAULT);
  }
  setNoDelay(m_hSocket);
  if (::connect(m_hSocket, lpSockAddr, nSockAddrLen) == 0) {
    // Done at once: reported through the notification all the same, so that every
    // caller learns the outcome the same way.
    std::lock_guard lock(SocketTable::instance().mutex());
    postNotification(*link_, FD_CONNECT, 0);
  } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
    return FALSE;
  }
  return fail(WSAEWOULDBLOCK);
}

int CAsyncSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
  if (!platform::bufferCallAllowed(m_hSocket, lpBuf, nBufLen)) {
    return SOCKET_ERROR;
  }
  const int sent = ::send(m_hSocket, static_cast<const char*>(lpBuf), nBufLen, nFlags);
  if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
    rearm(FD_WRITE);
    WSASetLastError(WSAEWOULDBLOCK);
  }
  return sent;
}

int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
  if (!platform::bufferCallAllowed(m_hSocket, lpBuf, nBufLen)) {
    return SOCKET_ERROR;
  }
  const long consumed = (nFlags & MSG_OOB) != 0 ? FD_OOB : FD_READ;
  rearm(consumed);
  const int got = ::recv(m_hSocket, static_cast<char*>(lpBuf), nBufLen, nFlags);
  return finishReceive(got, WSAGetLastError(), nBufLen, consumed);
}

int CAsyncSocket::finishReceive(ssize_t got, int error, int, long) {
  if (link_) {
    std::lock_guard lock(SocketTable::instance().mutex());
    platform::offerClose(*link_);
  }
  if (got == SOCKET_ERROR) {
    WSASetLastError(error);
    return SOCKET_ERROR;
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
  if (::shutdown(m_hSocket, nHow) != 0) {
    return FALSE;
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
  u_long unread = 0;
  if (ioctlsocket(m_hSocket, FIONREAD, &unread) != 0) {
    return FALSE;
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
    // No more notifications; those already queued find no link and are dropped.
    const int error = WSAGetLastError();
    WSAAsyncSelect(socket, nullptr, 0, 0);
    SocketTable::instance().remove(*link_);
    link_.reset();
    WSASetLastError(error);
  }
  m_hSocket = INVALID_SOCKET;
  sendShutDown_ = false;
  splicePipe_.reset();
  copyBuffer_.reset();
  return socket;
}

void CAsyncSocket::Close() {
  // Winsock's own calls clear the thread's error when they succeed: a socket closed
  // (or destroyed) after a failed call leaves that call's error to be read.
  const int error = WSAGetLastError();
  const SOCKET socket = Detach();
  if (socket != INVALID_SOCKET) {
    closesocket(socket);
  }
  WSASetLastError(error);
}

BOOL CAsyncSocket::GetPeerName(CString& rPeerAddress, UINT& rPeerPort) {
  if (m_hSocket == INVALID_SOCKET) {
    return fail(WSAENOTSOCK);
  }
  return addressOf(m_hSocket, true, rPeerAddress, rPeerPort) ? TRUE : FALSE;
}

BOOL CAsyncSocket::GetSockName(CString& rSocketAddress, UINT& rSocketPort) {
  if (m_hSocket == INVALID_SOCKET) {
    return fail(WSAENOTSOCK);
  }
  return addressOf(m_hSocket, false, rSocketAddress, rSocketPort) ? TRUE : FALSE;
}

std::uint64_t CAsyncSocket::LinkId() const { return link_ ? link_->id : 0; }

void CAsyncSocket::NoteReadAhead(std::size_t bytes) {
  if (!link_) {
    return;
  }
  std::lock_guard lock(SocketTable::instance().mutex());
  link_->aheadBytes = bytes;
  offerWaitingRead(*link_);
  platform::offerClose(*link_);
}

int CAsyncSocket::TakeConnectOutcome() {
  if (!link_) {
    return WSAENOTSOCK;
  }
  std::lock_guard lock(SocketTable::instance().mutex());
  link_->connectTaken = true;
  if (!link_->connectResolved) {
    // The wait saw the socket ready before the notification came: the socket says.
    int error = 0;
    int length = sizeof error;
    if (!platform::socketReady(m_hSocket, POLLOUT)) {
      error = WSAEWOULDBLOCK;
    } else if (getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
      error = WSAGetLastError();
    }
    link_->connectResolved = true;
    link_->connectError = error;
  }
  link_->finished = link_->connectError != 0;
  return link_->connectError;
}

CAsyncSocket::ReadHold::ReadHold(CAsyncSocket& socket) : link_(socket.link_) {
  if (link_) {
    std::lock_guard lock(SocketTable::instance().mutex());
    ++link_->readHolds;
  }
}

CAsyncSocket::ReadHold::~ReadHold() {
  if (link_) {
    std::lock_guard lock(SocketTable::instance().mutex());
    --link_->readHolds;
    link_->armed |= FD_READ;
    offerWaitingRead(*link_);
    platform::offerClose(*link_);
  }
}
