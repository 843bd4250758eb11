#pragma once

// CNetworkController: a TCP endpoint that moves Network_Packet records on a worker
// thread of its own, so that the host's thread never waits on the network. The
// host's requests store their arguments and signal one of six auto-reset events;
// the worker waits on them (a pending read first, then accept, close, send, connect
// and shutdown), does the blocking socket work and reports every outcome to msgWnd
// with SendMessageA, waiting until the host's handler has returned:
//
//   1125 (WM_USER + 101)  after every attempt to read a packet     wParam 0
//   1126 (WM_USER + 102)  a send request was carried out           wParam its result code
//   1127 (WM_USER + 103)  a connect request was carried out        wParam non-zero when connected
//   1128 (WM_USER + 104)  the peer closed the connection           wParam 0
//   1129 (WM_USER + 105)  a connection waits on the listening socket
//   1131 (WM_USER + 107)  the worker has ended
//
// Threads. The object is made, used and destroyed on the host's thread, which runs
// a message loop: the request members, GetData and the socket notifications run
// there (the worker hands the socket it connects over to that thread). The worker
// runs ThreadProc, SendData, SendFile and FetchToData. GetData belongs in the 1125
// handler, one send request at a time, each followed by its 1126. The flags shared
// by the two threads are atomic and the records they share are handed over under a
// lock, so a request that races the worker is refused (155, 157) rather than
// touching a block in use.
//
// No worker is started before SetMsgWnd has given a window. The destructor stops
// the worker (a blocking call under way fails at once) and waits until it has
// ended, answering the messages it sends meanwhile: the host's handlers for 1125,
// 1126, 1128 and 1131 may run inside the destructor.

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Api.h"
#include "platform/net/Socket.h"
#include "platform/sync/Event.h"
#include "platform/text/String.h"
#include "platform/window/Wnd.h"
#include "thread/KThread.h"
#include "transport/NetworkPacket.h"

// The controller's own reports; 1125, 1128 and 1129 are the socket notifications of
// common/SocketMessages.h.
inline constexpr UINT kControllerSendMessage = WM_USER + 102;      // 1126
inline constexpr UINT kControllerConnectMessage = WM_USER + 103;   // 1127
inline constexpr UINT kControllerEndedMessage = WM_USER + 107;     // 1131

class BRISVANE_API CNetworkController : public CSocket, public CKThread {
 public:
  CNetworkController();
  ~CNetworkController() override;

  // Null returns 150 and keeps the previous window.
  long SetMsgWnd(CWnd* wnd);
  // Starts the worker when none runs; the argument is not used.
  void Run(unsigned int unused);
  // Stores the address and port; unless connected, starts the worker and asks it to
  // connect (1127 follows). The third argument is not used.
  void ConnectTo(CString address, int port, int unused);
  // Listens on the port and starts the worker: 0, 150 (no window yet), 158, 159.
  long BeginServer(int port);
  // Queues a copy of the packet: 0, 151 (a block's pointer does not cover its
  // length) or 155 (a send is under way).
  long SendDataRequest(Network_Packet* packet);
  // Queues a file send: the packet's type and info block, the file as data block.
  // 0, 151 (no packet, or its info pointer does not cover its length) or 155 (a
  // send is under way).
  long SendFileRequest(Network_Packet* packet, CString path);
  // A copy of the packet read last, owned by the caller: 0, or 157 when none is ready.
  long GetData(Network_Packet* packet);
  void ShutDown();
  // 0: releases the outgoing record's blocks; otherwise the received one's. Blocks in
  // use by the worker are left alone.
  void PacketRelease(int which);
  [[nodiscard]] int IsConnected();

  static long SetPacket(Network_Packet* packet, int type, char* info, int infoLength, char* data, int dataLength);
  static void PacketInit(Network_Packet* packet);
  static void FreePacketMem(Network_Packet* packet);

  void* ThreadProc(void* param) override;

 protected:
  void OnReceive(int nErrorCode) override;
  void OnAccept(int nErrorCode) override;
  void OnClose(int nErrorCode) override;

  // The worker's steps.
  long SendData();
  long SendFile();
  long FetchToData();

  void* ThreadParam() override;

  // Stops the worker for good (the object takes no more work) and waits until it
  // has ended, answering the messages it sends meanwhile. The destructor does this;
  // a derived class whose overrides run on the worker does it first in its own
  // destructor, before its members go. Host's thread.
  void StopWorker();

  enum EventIndex : std::size_t { kReceive, kAccept, kClose, kSend, kConnect, kShutdown, kEventCount };

  std::atomic<BOOL> connected;
  Network_Packet receivedPacket;
  Network_Packet outgoingPacket;
  CString filePath;
  int port;
  CString address;
  std::array<CEvent, kEventCount> events;
  std::atomic<BOOL> fetching;
  std::atomic<BOOL> sending;
  std::atomic<BOOL> packetReady;
  std::atomic<BOOL> idle;
  std::atomic<BOOL> sendIsFile;
  std::atomic<CWnd*> msgWnd;

 private:
  void startWorker();
  void connectStep();
  void notify(UINT message, WPARAM wParam);
  long refuseRead(long code);
  void releaseOutgoingLocked();
  void releaseReceivedLocked();

  // Guards the two records, filePath, address and port where both threads reach them.
  std::mutex recordsMutex_;
  bool reading_ = false;  // the worker is filling receivedPacket; guarded by recordsMutex_
  const DWORD homeThread_;
  std::atomic<bool> stopping_{false};
  // Each started worker signals one of these when its body is done.
  std::mutex startMutex_;
  std::deque<HANDLE> unclaimedEnds_;                // guarded by startMutex_
  std::vector<std::unique_ptr<CEvent>> workerEnds_;  // host's thread only
};
