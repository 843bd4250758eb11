#include "endpoint/UpdateManager.h"

#include <chrono>
#include <span>

#include "common/ResultCodes.h"
#include "common/SocketMessages.h"
#include "platform/controls/MessageBox.h"
#include "platform/sync/Clock.h"
#include "platform/sync/Deadline.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Thread.h"
#include "platform/sync/Wait.h"
#include "platform/window/Exception.h"
#include "platform/window/SentMessageWait.h"

using namespace brisvane;

namespace {

// How long Close waits for the worker to end.
constexpr DWORD kCloseWaitMs = 2000;
// A blocking call that the worker starts just after Close broke off the one under
// way is broken off in the next round.
constexpr DWORD kCancelRoundMs = 50;

}  // namespace

CUpdateManager::CUpdateManager()
    : port(0), packet{}, serverMode(FALSE), eventCount(kEventCount), ready(TRUE), homeThread(GetCurrentThreadId()) {
  if (!CreateEx(0, AfxRegisterWndClass(0), "Update manager", 0, 0, 0, 0, 0, nullptr, nullptr)) {
    AfxThrowResourceException();
  }
}

CUpdateManager::~CUpdateManager() {
  events[kExit].SetEvent();
  listenSocket.RefuseBlockingCalls();
  dataSocket.RefuseBlockingCalls();
  waitForWorkerEnd(std::nullopt);
  JoinKThread();
  listenSocket.Close();
  dataSocket.Close();
  freePacketMem(&packet);
  DestroyWindow();
}

const MessageMap* CUpdateManager::GetThisMessageMap() {
  static constexpr MessageMapEntry entries[] = {
      msgmap::onMessage<&CUpdateManager::DoReceive>(kMsgSocketReceive),
      msgmap::onMessage<&CUpdateManager::OnClose>(kMsgSocketClose),
      msgmap::onMessage<&CUpdateManager::DoAccept>(kMsgSocketAccept),
  };
  static const MessageMap map{&CWnd::GetThisMessageMap, entries};
  return &map;
}

const MessageMap* CUpdateManager::GetMessageMap() const { return GetThisMessageMap(); }

void CUpdateManager::SetObserver(EndpointObserver* watcher) { observer.store(watcher); }

int CUpdateManager::IsReady() const { return ready.load(); }

long CUpdateManager::BeginServer(int listenPort) {
  if (ready.load() == FALSE) {
    return kEndpointBusy;
  }
  prepareRun();
  listenSocket.SetOwner(this);
  serverMode = TRUE;
  port = listenPort;
  startWorker();
  return kOk;
}

long CUpdateManager::ConnectTo(CString address, int connectPort) {
  if (ready.load() == FALSE) {
    return kEndpointBusy;
  }
  prepareRun();
  {
    std::lock_guard lock(peerMutex);
    peerAddress = address;
  }
  port = connectPort;
  serverMode = FALSE;
  startWorker();
  // Gives the new worker a chance to reach its wait first, as the original endpoint
  // does; nothing depends on it, since the auto-reset event stays set until it waits.
  Sleep(0);
  // Pending until the worker waits, if it does not yet.
  events[kConnect].SetEvent();
  return kOk;
}

void CUpdateManager::prepareRun() {
  // The last worker has ended (ready is 1): forget it, so that a new one starts.
  if (GetKThreadHandle() != nullptr) {
    JoinKThread();
    Exit();
  }
  // No worker runs now, and the host's thread is the one its sockets notify.
  dataSocket.Close();
  dataSocket.SetOwner(nullptr);
  for (auto& event : events) {
    event.ResetEvent();
  }
}

void CUpdateManager::startWorker() {
  // Cleared here rather than by the worker alone, so that a second call made before
  // the worker runs is refused too.
  ready = FALSE;
  if (!CreateKThread(0, 0)) {
    ready = TRUE;
  }
}

long CUpdateManager::SendData() {
  events[kSend].SetEvent();
  return kOk;
}

long CUpdateManager::Close() {
  events[kExit].SetEvent();
  waitForWorkerEnd(platform::deadlineAfter(kCloseWaitMs));
  return kOk;
}

void CUpdateManager::waitForWorkerEnd(platform::Deadline deadline) {
  HANDLE worker = GetKThreadHandle();
  if (worker == nullptr) {
    return;
  }
  const std::span<const HANDLE> ends(&worker, 1);
  while (WaitForSingleObject(worker, 0) == WAIT_TIMEOUT && !platform::passed(deadline)) {
    listenSocket.CancelBlockingCall();
    dataSocket.CancelBlockingCall();
    const platform::Deadline round = platform::earlier(deadline, platform::deadlineAfter(kCancelRoundMs));
    (void)platform::waitAnsweringSentMessages(ends, round);
  }
}

long CUpdateManager::DoReceive(UINT, long) {
  events[kReceive].SetEvent();
  return 0;
}

long CUpdateManager::DoAccept(UINT, long) {
  events[kAccept].SetEvent();
  return 0;
}

long CUpdateManager::OnClose(UINT, long) {
  if (serverMode.load() != FALSE) {
    listenSocket.CancelBlockingCall();
  }
  dataSocket.CancelBlockingCall();
  events[kClose].SetEvent();
  return 0;
}

void CUpdateManager::report(EndpointEvent event) {
  if (EndpointObserver* watcher = observer.load(); watcher != nullptr) {
    watcher->onEndpointEvent(event);
  }
}

void* CUpdateManager::ThreadProc(void*) {
  ready = FALSE;
  if (serverMode.load() != FALSE) {
    const long listening = listenSocket.StartListening(port);
    if (listening != kOk) {
      // Nothing was bound or listening: drop the half-made socket, so that the next
      // run can make it again.
      listenSocket.Close();
      report({EndpointEvent::Kind::ListenFailed, listening, nullptr, {}, port});
      report({EndpointEvent::Kind::Ended});
      ready = TRUE;
      return nullptr;
    }
    (void)listenSocket.ReportTo(homeThread);
    CString local;
    UINT bound = 0;  // the port taken when 0 was asked for
    (void)listenSocket.GetSockName(local, bound);
    report({EndpointEvent::Kind::Listening, kOk, nullptr, {}, static_cast<int>(bound)});
  }
  std::array<HANDLE, kEventCount> handles{};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    handles[i] = events[i].m_hObject;
  }
  for (bool running = true; running;) {
    const DWORD woken =
        WaitForMultipleObjects(static_cast<DWORD>(eventCount), handles.data(), FALSE, INFINITE);
    switch (static_cast<int>(woken - WAIT_OBJECT_0)) {
      case kReceive: receiveStep(); break;
      case kAccept: acceptStep(); break;
      case kClose: closeStep(); break;
      case kSend: report({EndpointEvent::Kind::SendWoken}); break;
      case kConnect: connectStep(); break;
      default: running = false; break;  // the exit event, or the wait failed
    }
  }
  listenSocket.Close();
  report({EndpointEvent::Kind::Ended});
  ready = TRUE;
  return nullptr;
}

void CUpdateManager::receiveStep() {
  report({EndpointEvent::Kind::Reading});
  const long read = dataSocket.FetchPacket(&packet);
  if (read == kOk) {
    report({EndpointEvent::Kind::PacketRead, kOk, &packet});
  } else {
    report({EndpointEvent::Kind::PacketRefused, read, dataSocket.HeaderRead() ? &packet : nullptr});
  }
}

long CUpdateManager::AcceptToConnect() {
  if (!listenSocket.Accept(dataSocket)) {
    return static_cast<long>(GetLastError());
  }
  AfxMessageBox("OnAccepted..", 0, 0);
  dataSocket.SetOwner(this);
  (void)dataSocket.ReportTo(homeThread);
  return kOk;
}

void CUpdateManager::acceptStep() {
  const long accepted = AcceptToConnect();
  if (accepted != kOk) {
    report({EndpointEvent::Kind::AcceptFailed, accepted});
    return;
  }
  CString peer;
  UINT peerPort = 0;
  (void)dataSocket.GetPeerName(peer, peerPort);
  report({EndpointEvent::Kind::Accepted, kOk, nullptr, peer, static_cast<int>(peerPort)});
}

void CUpdateManager::closeStep() {
  if (serverMode.load() != FALSE) {
    listenSocket.Close();
  }
  dataSocket.Close();
  report({EndpointEvent::Kind::Closed});
}

void CUpdateManager::connectStep() {
  CString address;
  {
    std::lock_guard lock(peerMutex);
    address = peerAddress;
  }
  const int target = port;
  const long connected = dataSocket.ConnectToPeer(address, target);
  if (connected != kOk) {
    report({EndpointEvent::Kind::ConnectFailed, connected, nullptr, address, target});
    return;
  }
  AfxMessageBox("Connected..", 0, 0);
  dataSocket.SetOwner(this);
  (void)dataSocket.ReportTo(homeThread);
  report({EndpointEvent::Kind::Connected, kOk, nullptr, address, target});
}
