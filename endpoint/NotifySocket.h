#pragma once

// CNotifySocket: the socket of the event-driven endpoint (CUpdateManager). Each
// receive, close and accept notification is sent to the owner's window (1125, 1128,
// 1129; word and long parameters 0) before the base class's handler runs; a socket
// without an owner sends nothing.
//
// Threads. The endpoint's worker creates and uses the socket, but the worker waits
// only on its events and never dispatches messages, so once the socket is created
// (or accepted into) and its owner set, the worker hands its notifications to the
// endpoint's own thread with ReportTo. There each notification runs OnReceive,
// OnClose or OnAccept, whose message reaches the hidden window directly (same
// thread) and becomes the worker's event. The owner is read on that thread and set
// on the worker, hence atomic. Everything else is the worker's (or the endpoint's
// thread's while no worker runs), except CancelBlockingCall and RefuseBlockingCalls
// (any thread).

#include <atomic>
#include <cstdint>

#include "platform/net/Socket.h"
#include "platform/text/String.h"
#include "transport/NetworkPacket.h"

class CUpdateManager;

class CNotifySocket : public CSocket {
 public:
  CNotifySocket() = default;

  // Null: no more messages.
  void SetOwner(CUpdateManager* manager);
  [[nodiscard]] CUpdateManager* Owner() const;

  // Creates the socket on the port (all six notifications, any local address) and
  // listens with a backlog of 5: 0, 158 (cannot be created) or 159 (cannot listen).
  long StartListening(int port);
  // Records the peer, creates the socket and connects, blocking until the connection
  // is made or refused: 0, or the socket error.
  long ConnectToPeer(CString address, int port);
  // Reads one packet (12 header bytes, then the info block, then the data block)
  // into the record, releasing the blocks it held first: 0; 161 when the connection
  // ends before a whole header, a length is negative or above the transport's
  // limits (checked before anything is allocated), or both are 0; 153 when a
  // receive fails or the connection ends inside a block. A header split over
  // several receives is read whole. After a failure the record keeps the header
  // read, if a whole one came (HeaderRead), and the blocks allocated for it, whose
  // bytes may be partly unread.
  long FetchPacket(Network_Packet* packet);
  // Whether the last FetchPacket read a whole header.
  [[nodiscard]] bool HeaderRead() const { return headerRead; }

  // From the worker, once the owner is set: every later notification of this socket
  // goes to `threadId` (the endpoint's thread, which must have a socket window), and
  // those already queued on the worker are passed on to it, so none is left behind
  // on a thread that does not dispatch.
  BOOL ReportTo(DWORD threadId);

  [[nodiscard]] CString PeerAddress() const { return peerAddress; }
  [[nodiscard]] int PeerPort() const { return peerPort; }

  using CSocket::RefuseBlockingCalls;

 protected:
  void OnReceive(int nErrorCode) override;
  void OnClose(int nErrorCode) override;
  void OnAccept(int nErrorCode) override;
  void OnConnect(int nErrorCode) override;
  void OnSend(int nErrorCode) override;

 private:
  void notifyOwner(UINT message);

  std::atomic<CUpdateManager*> owner{nullptr};
  CString peerAddress;
  int peerPort = 0;
  bool headerRead = false;
};
