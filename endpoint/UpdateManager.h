#pragma once

// CUpdateManager: the event-driven form of the update endpoint. One object either
// serves (listens on a port and accepts one peer) or connects to a peer; all socket
// work runs on a worker thread. The host's calls and the sockets' notifications
// only signal six auto-reset events, and the worker waits on them and acts:
//
//   0 receive   read one packet from the data socket into `packet`
//   1 accept    AcceptToConnect: take the waiting connection ("OnAccepted..")
//   2 close     close the listening socket (when serving) and the data socket
//   3 send      nothing: the endpoint sends no packet
//   4 connect   connect the data socket to peerAddress:port ("Connected..")
//   5 exit      end the worker
//
// The endpoint connects, accepts, reads and closes; it neither interprets nor
// answers packets. An observer (SetObserver) hears each step.
//
// Threads. The host's thread (the one that constructs the object, which must run a
// message loop) owns the hidden window "Update manager" and makes every call below.
// The worker runs ThreadProc: it creates and uses both sockets, shows the two
// message boxes through the process's operator, and waits only on its events. It
// runs no message loop, so the worker hands each socket's notifications to the
// host's thread as soon as the socket is made and its owner set
// (CNotifySocket::ReportTo, which passes on those already queued on the worker):
// there each one is sent to the hidden window (1125 receive, 1128 close, 1129
// accept), whose handlers signal the events. ready, serverMode, port and peerAddress are shared by the two threads
// and kept free of races (atomics, and a lock for the address).
//
// Runs. BeginServer and ConnectTo start a run when none is under way (else 165); a
// run ends on Close, the destructor, a failed listen or a failed wait, and ready
// goes back to 1. A new run starts afresh: the ended worker is joined, the last
// run's connection closed and its pending signals dropped.

#include <array>
#include <atomic>
#include <mutex>

#include "endpoint/EndpointObserver.h"
#include "endpoint/NotifySocket.h"
#include "platform/Api.h"
#include "platform/sync/Deadline.h"
#include "platform/sync/Event.h"
#include "platform/text/String.h"
#include "platform/window/MessageMap.h"
#include "platform/window/Wnd.h"
#include "thread/KThread.h"
#include "transport/NetworkPacket.h"

class BRISVANE_API CUpdateManager : public CWnd, public CKThread {
 public:
  // Throws CResourceException when the hidden window cannot be created.
  CUpdateManager();
  // Ends a worker under way (a blocking call of it fails at once) and waits until it
  // has ended, answering messages sent to this thread meanwhile.
  ~CUpdateManager() override;

  // Serves on the port: 0, or 165 while a run is under way. A failed listen ends
  // the run at once (ready back to 1; the code goes to the observer).
  long BeginServer(int listenPort);
  // Connects to the address and port on a new run: 0, or 165 while one is under way.
  long ConnectTo(CString address, int connectPort);
  // Wakes the worker, which has nothing to send: 0.
  long SendData();
  // Asks the worker to end, breaks off a blocking call of it, and waits for its end
  // for at most two seconds, answering messages sent to this thread meanwhile: 0.
  // The data socket stays open until the next run or the destructor.
  long Close();

  // The observer of the next runs (null: none); set while no run is under way. Not
  // owned; it must outlive the runs it watches.
  void SetObserver(brisvane::EndpointObserver* watcher);
  // 1 when no run is under way, 0 while the worker runs.
  [[nodiscard]] int IsReady() const;

  void* ThreadProc(void* param) override;

 protected:
  const MessageMap* GetMessageMap() const override;
  static const MessageMap* GetThisMessageMap();

  // The hidden window's handlers (1125, 1129, 1128): each signals its event.
  long DoReceive(UINT wParam, long lParam);
  long DoAccept(UINT wParam, long lParam);
  // Breaks off a blocking call of the listening (when serving) and data sockets.
  long OnClose(UINT wParam, long lParam);

  // Worker: accepts the waiting connection into dataSocket, shows "OnAccepted..",
  // then makes this object its owner. 0, or the socket error.
  long AcceptToConnect();

  enum EventIndex : int { kReceive, kAccept, kClose, kSend, kConnect, kExit, kEventCount };

  CString peerAddress;      // guarded by peerMutex
  std::atomic<int> port;
  Network_Packet packet;    // the worker's
  CNotifySocket listenSocket;
  CNotifySocket dataSocket;
  std::atomic<BOOL> serverMode;
  std::array<CEvent, kEventCount> events;
  int eventCount;
  std::atomic<BOOL> ready;

 private:
  void prepareRun();
  void startWorker();
  void waitForWorkerEnd(platform::Deadline deadline);

  void receiveStep();
  void acceptStep();
  void closeStep();
  void connectStep();
  void report(brisvane::EndpointEvent event);

  mutable std::mutex peerMutex;
  std::atomic<brisvane::EndpointObserver*> observer{nullptr};
  const DWORD homeThread;
};
