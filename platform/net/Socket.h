#pragma once

// CSocket: a CAsyncSocket whose Connect, Accept, Send and Receive block until done
// while the calling thread's messages keep being dispatched.
//
// Threads and re-entry. A blocking call runs on the calling thread (the owner, or
// a worker such as the network controller's) and pumps that thread's messages while
// it waits (see platform/net/SocketWait.h). Window procedures, timers, sent
// messages and socket notifications all run inside it, including this socket's
// notifications of other kinds: during a blocking Send, this socket's receive
// notifications are dispatched, so a handler may receive on it. The readiness the
// call waits for is consumed by the call itself, never dispatched: no receive
// notification of this socket runs inside its blocking Receive, so no read can
// start inside another read. A second blocking call of the same kind on the same
// socket, started from inside the first, fails at once with WSAEINPROGRESS.
//
// CancelBlockingCall, from a handler running inside the call or from any other
// thread, makes the innermost call under way on this socket fail with WSAEINTR.
// Closing the socket from inside a call makes it fail with WSAENOTSOCK. WM_QUIT
// ends the call with WSAEINTR and is kept for the thread's own loop.

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/Api.h"
#include "platform/net/AsyncSocket.h"

class BRISVANE_API CSocket : public CAsyncSocket {
 public:
  CSocket();
  ~CSocket() override;

  // Blocking forms. Send returns once every byte has gone (nBufLen), or
  // SOCKET_ERROR; Receive once something has come (the count; 0 when the peer
  // closed), or SOCKET_ERROR.
  int Send(const void* lpBuf, int nBufLen, int nFlags = 0) override;
  int Receive(void* lpBuf, int nBufLen, int nFlags = 0) override;
  BOOL Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr = nullptr, int* lpSockAddrLen = nullptr) override;
  // Blocking forms of the file calls. Each returns once something has moved (the
  // count), so that a caller can count a long body as it goes: SendFromFile once
  // the socket took some of the file's bytes (0 when the file has none left),
  // ReceiveToFile once some have come (0 when the peer closed). A SendFromFile is a
  // send and a ReceiveToFile a receive for the rules above.
  int SendFromFile(int fileDescriptor, int nCount) override;
  int ReceiveToFile(int fileDescriptor, int nCount, int* fileError = nullptr) override;
  void Close() override;

  // Any thread.
  void CancelBlockingCall();
  [[nodiscard]] BOOL IsBlocking() const;

 protected:
  BOOL ConnectHelper(const SOCKADDR* lpSockAddr, int nSockAddrLen) override;

  // Fails the calls under way and every later blocking call of this object with
  // WSAEINTR, for an owner that is going away. Any thread.
  void RefuseBlockingCalls();

 private:
  struct Frame;
  class FrameScope;

  // Waits until the socket is ready for `pollEvents`; false with the socket error
  // set when the call is to fail instead.
  bool waitReady(Frame& frame, short pollEvents, long consumedKinds);
  // One call that may block (a receive, or a send that returns after a part): tried
  // again each time the socket is ready, until it does not say WSAEWOULDBLOCK.
  template <typename Attempt>
  int retryUntilReady(short pollEvents, long kind, Attempt attempt);
  void wakeFrames();

  mutable std::mutex framesMutex_;
  std::vector<Frame*> frames_;  // the blocking calls under way, innermost last
  std::atomic<bool> refused_{false};
};
