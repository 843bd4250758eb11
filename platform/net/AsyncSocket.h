#pragma once

// CAsyncSocket: a non-blocking IPv4 socket whose readiness reaches one thread as
// notifications, in the manner of asynchronous select.
//
// Ownership and threads. A socket belongs to the thread that created it (Create, or
// Accept into this object) until HandNotificationsTo gives its notifications to
// another thread. The process's socket poller posts each notification to the
// owning thread's hidden socket window; the virtual OnReceive, OnSend,
// OnOutOfBandData, OnAccept, OnConnect and OnClose run on that thread whenever it
// dispatches messages (its message loop, or any pumping wait such as a CSocket
// blocking call). The calls below never dispatch and never wait for the network
// (only looking up a host name may block); any thread may make them, one at a time
// per object. Destroy the object on the notified thread: a notification being
// delivered there uses it.
//
// Once per readiness. A kind is posted once and posted again only after the call
// that consumes it: Receive re-arms read (and out-of-band data with MSG_OOB),
// Accept re-arms accept, a Send that would block arms write. Connect and close are
// reported once. A close is reported after the bytes before it have been read, so
// every read notification of a stream comes before its close. A read or accept
// notification that no longer holds when it is dispatched (the bytes were read
// meanwhile) is dropped. Out-of-band data is watched while read is: urgent data
// that comes while a read notification is unanswered, or a blocking read is under
// way, is reported once read is armed again.
//
// Errors are Winsock's numbers, per thread (GetLastError / WSAGetLastError).

#include <sys/types.h>

#include <memory>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/net/Winsock.h"
#include "platform/text/String.h"

namespace platform {
struct SocketLink;
struct SocketNotifier;
class SplicePipe;
}  // namespace platform

class BRISVANE_API CAsyncSocket {
 public:
  enum { receives = 0, sends = 1, both = 2 };

  CAsyncSocket();
  CAsyncSocket(const CAsyncSocket&) = delete;
  CAsyncSocket& operator=(const CAsyncSocket&) = delete;
  // Closes the socket. No blocking call may be under way on the object.
  virtual ~CAsyncSocket();

  SOCKET m_hSocket = INVALID_SOCKET;
  operator SOCKET() const { return m_hSocket; }  // NOLINT: implicit, as on the platform.

  // Makes the socket and binds it to the port (0: any) and address (dotted text or
  // a host name; null: any local address). A stream socket bound to a given port
  // gets SO_REUSEADDR, which on this system still refuses a port that another
  // socket listens on (WSAEADDRINUSE). The calling thread becomes the owner.
  BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS,
              LPCSTR lpszSocketAddress = nullptr);
  // Chooses the notifications; every kind not yet consumed is armed again.
  BOOL AsyncSelect(long lEvent = FD_ALL_EVENTS);
  // Gives the notifications to another thread, whose socket window must exist (a
  // thread gets one when it constructs or creates a socket). For a socket made on a
  // thread that runs no message loop, such as a worker.
  BOOL HandNotificationsTo(DWORD threadId);

  // Takes a connected stream socket opened elsewhere (one end of a socket pair, say)
  // as this object's, with the calling thread as owner; the object must hold none.
  BOOL Attach(SOCKET hSocket, long lEvent = FD_ALL_EVENTS);
  // Gives the socket up without closing it, for another object to Attach; its
  // queued notifications are dropped. INVALID_SOCKET when the object holds none.
  SOCKET Detach();

  BOOL Listen(int nConnectionBacklog = 5);
  // Takes a waiting connection into rConnectedSocket, which must not hold a socket;
  // the new socket has this socket's notification kinds and the calling thread as
  // owner. FALSE with WSAEWOULDBLOCK when none is waiting.
  virtual BOOL Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr = nullptr, int* lpSockAddrLen = nullptr);
  // Starts connecting to the address (dotted text or a host name) and port. FALSE
  // with WSAEWOULDBLOCK while it is under way: the outcome comes as OnConnect.
  BOOL Connect(LPCSTR lpszHostAddress, UINT nHostPort);
  BOOL Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen);

  // Sends what the socket takes now: the count, or SOCKET_ERROR (WSAEWOULDBLOCK
  // when it takes nothing: a write notification follows when it can).
  virtual int Send(const void* lpBuf, int nBufLen, int nFlags = 0);
  // Receives what has come: the count, 0 when the peer has closed, or SOCKET_ERROR
  // (WSAEWOULDBLOCK when nothing has come).
  virtual int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
  // File bodies, beyond the platform's calls: the bytes move between the file and
  // the socket inside the kernel (sendfile(2); splice(2) through a pipe of the
  // socket's own), never through a buffer of the caller's; where the file does not
  // allow it they are copied instead. A receive is copied through the socket's own
  // buffer where that is cheaper: small ones, and all of them on a machine that
  // copies faster than it splices (platform/net/FileReceiveWay.h). On Windows,
  // which moves no bytes between a C runtime descriptor and a socket, every one is
  // copied through a buffer of the socket's. The file is an open descriptor (a C
  // runtime one on Windows), used at and moved past its current position.
  //
  // Sends up to nCount bytes of the file: the count sent; 0 when the file has no
  // more bytes (it ended, or cannot be read); SOCKET_ERROR as Send.
  virtual int SendFromFile(int fileDescriptor, int nCount);
  // Moves up to nCount bytes that have come into the file: the count taken off the
  // socket, 0 when the peer has closed, SOCKET_ERROR as Receive (which it re-arms
  // read as). When the file cannot take them (a full disk), the count is still
  // returned, those bytes are dropped and *fileError gets the errno; else it gets 0.
  virtual int ReceiveToFile(int fileDescriptor, int nCount, int* fileError = nullptr);

  // FIONREAD (<sys/ioctl.h>) alone: into *lpArgument the bytes that have come and
  // wait to be read. Other commands fail with WSAEINVAL.
  BOOL IOCtl(long lCommand, DWORD* lpArgument);

  BOOL ShutDown(int nHow = sends);
  // Closes the socket; queued notifications of it are dropped.
  virtual void Close();

  BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort);
  BOOL GetSockName(CString& rSocketAddress, UINT& rSocketPort);

  [[nodiscard]] static int GetLastError();

 protected:
  // The notifications; the base does nothing.
  virtual void OnReceive(int nErrorCode);
  virtual void OnSend(int nErrorCode);
  virtual void OnOutOfBandData(int nErrorCode);
  virtual void OnAccept(int nErrorCode);
  virtual void OnConnect(int nErrorCode);
  virtual void OnClose(int nErrorCode);

  // The connect itself, which CSocket makes blocking.
  virtual BOOL ConnectHelper(const SOCKADDR* lpSockAddr, int nSockAddrLen);

  // For blocking calls of derived classes: the link's id (0 without a socket), the
  // completion of a connect consumed by the caller (its socket error, 0 when
  // connected), and the consumption of this socket's queued notifications.
  [[nodiscard]] std::uint64_t LinkId() const;
  [[nodiscard]] int TakeConnectOutcome();
  // For a derived class that reads ahead of its reader: the bytes it holds read off
  // the socket and not yet handled. While there are any, a read notification still
  // stands (one is posted now, or when the ReadHold under way ends) and the close
  // waits for them. Any thread.
  void NoteReadAhead(std::size_t bytes);

  // For a reader that takes a run of blocking receives (a whole packet): while it
  // lives, no read or close notification is posted for the socket, since the
  // receives answer that readiness themselves; when it goes, read is armed again,
  // so bytes still waiting are notified. Any thread; nests.
  class ReadHold {
   public:
    explicit ReadHold(CAsyncSocket& socket);
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    ~ReadHold();

   private:
    std::shared_ptr<platform::SocketLink> link_;
  };

 private:
  friend struct platform::SocketNotifier;

  void adopt(SOCKET socket, long mask);
  void rearm(long kinds);
  [[nodiscard]] int brokenPipeError();
  [[nodiscard]] int takePendingError();

  [[nodiscard]] int copyFromFile(int fileDescriptor, int nCount);
  [[nodiscard]] int moveToFile(int fileDescriptor, int nCount, int* fileError);
  [[nodiscard]] int copyToFile(int fileDescriptor, int nCount, int* fileError);
  // The end of a receive of nCount bytes that gave `got` (errno `error`): re-arms
  // the kind it consumed and gives the receive's result.
  [[nodiscard]] int finishReceive(ssize_t got, int error, int nCount, long consumed);

  std::shared_ptr<platform::SocketLink> link_;
  bool sendShutDown_ = false;  // ShutDown ended this side's sending
  std::unique_ptr<platform::SplicePipe> splicePipe_;  // made by the first ReceiveToFile that moves
  std::unique_ptr<char[]> copyBuffer_;                 // made by the first ReceiveToFile that copies
};
