/*
 * Makes blocking calls out of the non-blocking ones of CAsyncSocket: try, and on WSAEWOULDBLOCK
 * wait in waitReady. While it runs, each blocking call has a Frame registered in frames_. Close,
 * CancelBlockingCall and RefuseBlockingCalls set a flag first and then wake the threads of those
 * frames, whose waits find it through the stop condition. framesMutex_ guards the list; the flags
 * are atomic because the waits read them without that lock.
 */
#include "platform/net/Socket.h"

#if !defined(_WIN32)
#include <poll.h>
#endif

#include <algorithm>

#include "platform/net/SocketWait.h"
#include "platform/sync/Thread.h"

// One blocking call under way, held inside the caller's FrameScope. A cancelled call ends with
// WSAEINTR, a closed one with WSAENOTSOCK.
struct CSocket::Frame {
  long kind;
  DWORD thread;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> closed{false};
};

// Registers a blocking call for the time it runs; refuses a second call of the
// same kind inside the first.
class CSocket::FrameScope {
 public:
  FrameScope(CSocket& socket, long kind) : socket_(socket), frame_{kind, GetCurrentThreadId()} {
    std::lock_guard lock(socket_.framesMutex_);
    // The thread counts as well as the kind: a second read on the same thread, made from a message
    // handler during the wait, is refused, while a write there or a read on another thread is let
    // in.
    const bool nested = std::any_of(socket_.frames_.begin(), socket_.frames_.end(),
                                    [&](const Frame* f) { return f->kind == kind && f->thread == frame_.thread; });
    if (nested) {
      WSASetLastError(WSAEINPROGRESS);
      return;
    }
    if (socket_.refused_.load()) {
      WSASetLastError(WSAEINTR);
      return;
    }
    socket_.frames_.push_back(&frame_);
    entered_ = true;
  }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
  ~FrameScope() {
    if (entered_) {
      // Close and CancelBlockingCall write to frames under this same lock, so none of them can
      // touch this frame once it is off the list.
      std::lock_guard lock(socket_.framesMutex_);
      std::erase(socket_.frames_, &frame_);
    }
  }

  // When false, the last error is already set and the caller just returns its failure.
  [[nodiscard]] bool entered() const { return entered_; }
  Frame& frame() { return frame_; }

 private:
  CSocket& socket_;
  Frame frame_;
  bool entered_ = false;
};

CSocket::CSocket() = default;

CSocket::~CSocket() = default;

// True means the call is worth another try, not that it will succeed.
bool CSocket::waitReady(Frame& frame, short pollEvents, long consumedKinds) {
  const platform::SocketWaitRequest request{
      m_hSocket, pollEvents, LinkId(), consumedKinds,
      [this, &frame] { return frame.cancelled.load() || frame.closed.load() || refused_.load(); }};
  switch (platform::waitForSocket(request)) {
    case platform::SocketWaitEnd::Ready:
      return true;
    case platform::SocketWaitEnd::Stopped:
      // A close outranks a cancel when both flags are set. A refusal sets neither and gives
      // WSAEINTR.
      WSASetLastError(frame.closed.load() ? WSAENOTSOCK : WSAEINTR);
      return false;
    case platform::SocketWaitEnd::Quit:
      WSASetLastError(WSAEINTR);
      return false;
  }
  return false;
}

int CSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
  if (m_hSocket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  FrameScope scope(*this, FD_WRITE);
  if (!scope.entered()) {
    return SOCKET_ERROR;
  }
  const auto* bytes = static_cast<const char*>(lpBuf);
  int sent = 0;
  // Goes on until the whole buffer is sent: if 4 of 10 bytes are taken, the next round offers 6
  // from offset 4. The test at the end lets a length of 0 still reach the base call once. A
  // failure midway returns SOCKET_ERROR, and the count already sent is not reported.
  do {
    if (refused_.load()) {
      WSASetLastError(WSAEINTR);
      return SOCKET_ERROR;
    }
    const int count = CAsyncSocket::Send(bytes + sent, nBufLen - sent, nFlags);
    if (count != SOCKET_ERROR) {
      sent += count;
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK || !waitReady(scope.frame(), POLLOUT, FD_WRITE)) {
      return SOCKET_ERROR;
    }
  } while (sent < nBufLen);
  return sent;
}

int CSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
  const bool outOfBand = (nFlags & MSG_OOB) != 0;
  return retryUntilReady(outOfBand ? POLLPRI : POLLIN, outOfBand ? FD_OOB : FD_READ,
                         [&] { return CAsyncSocket::Receive(lpBuf, nBufLen, nFlags); });
}

int CSocket::SendFromFile(int fileDescriptor, int nCount) {
  return retryUntilReady(POLLOUT, FD_WRITE, [&] { return CAsyncSocket::SendFromFile(fileDescriptor, nCount); });
}

int CSocket::ReceiveToFile(int fileDescriptor, int nCount, int* fileError) {
  return retryUntilReady(POLLIN, FD_READ,
                         [&] { return CAsyncSocket::ReceiveToFile(fileDescriptor, nCount, fileError); });
}

// Shared by the calls that end at the first success, however few bytes it moved, unlike Send,
// which loops for the rest.
template <typename Attempt>
int CSocket::retryUntilReady(short pollEvents, long kind, Attempt attempt) {
  if (m_hSocket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  FrameScope scope(*this, kind);
  if (!scope.entered()) {
    return SOCKET_ERROR;
  }
  for (;;) {
    // Tested before each attempt, so a refusal also stops a call whose socket is ready and would
    // never wait.
    if (refused_.load()) {
      WSASetLastError(WSAEINTR);
      return SOCKET_ERROR;
    }
    const int count = attempt();
    // Any other error is final, and the attempt's own last error stands for the caller.
    if (count != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) {
      return count;
    }
    if (!waitReady(scope.frame(), pollEvents, kind)) {
      return SOCKET_ERROR;
    }
  }
}

BOOL CSocket::Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr, int* lpSockAddrLen) {
  if (m_hSocket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return FALSE;
  }
  FrameScope scope(*this, FD_ACCEPT);
  if (!scope.entered()) {
    return FALSE;
  }
  for (;;) {
    if (CAsyncSocket::Accept(rConnectedSocket, lpSockAddr, lpSockAddrLen)) {
      return TRUE;
    }
    // A waiting connection makes a listening socket readable, hence POLLIN.
    if (WSAGetLastError() != WSAEWOULDBLOCK || !waitReady(scope.frame(), POLLIN, FD_ACCEPT)) {
      return FALSE;
    }
  }
}

BOOL CSocket::ConnectHelper(const SOCKADDR* lpSockAddr, int nSockAddrLen) {
  if (m_hSocket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return FALSE;
  }
  FrameScope scope(*this, FD_CONNECT);
  if (!scope.entered()) {
    return FALSE;
  }
  if (CAsyncSocket::ConnectHelper(lpSockAddr, nSockAddrLen)) {
    return TRUE;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK || !waitReady(scope.frame(), POLLOUT, FD_CONNECT)) {
    return FALSE;
  }
  // A socket turns writable when its connect ends, whether it worked or failed, so the outcome has
  // to be asked for. The connect is started once and not repeated.
  const int error = TakeConnectOutcome();
  if (error != 0) {
    WSASetLastError(error);
    return FALSE;
  }
  return TRUE;
}

void CSocket::Close() {
  {
    std::lock_guard lock(framesMutex_);
    for (Frame* frame : frames_) {
      // Marked before the base class closes the socket, so a woken call reports WSAENOTSOCK
      // instead of trying again.
      frame->closed = true;
    }
  }
  wakeFrames();
  CAsyncSocket::Close();
}

void CSocket::CancelBlockingCall() {
  {
    std::lock_guard lock(framesMutex_);
    if (frames_.empty()) {
      return;
    }
    // Ends the call registered last, on whichever thread it runs; when calls are nested, the outer
    // ones go on. With none under way nothing is remembered, so a later call is unaffected.
    frames_.back()->cancelled = true;
  }
  wakeFrames();
}

BOOL CSocket::IsBlocking() const {
  std::lock_guard lock(framesMutex_);
  return frames_.empty() ? FALSE : TRUE;
}

void CSocket::RefuseBlockingCalls() {
  // The flag belongs to the socket, not to a frame, so it stops the calls under way and turns away
  // those that come after.
  refused_ = true;
  wakeFrames();
}

void CSocket::wakeFrames() {
  // Thread ids are copied because a frame may be gone as soon as the lock is released. A thread
  // with two nested calls is listed, and woken, twice.
  std::vector<DWORD> threads;
  {
    std::lock_guard lock(framesMutex_);
    for (const Frame* frame : frames_) {
      threads.push_back(frame->thread);
    }
  }
  for (DWORD thread : threads) {
    platform::wakeSocketWaits(thread);
  }
}
