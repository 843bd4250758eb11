#include "transport/NetworkController.h"

#include <cstring>
#include <utility>

#include "common/ResultCodes.h"
#include "common/SocketMessages.h"
#include "platform/fs/File.h"
#include "platform/net/MemoryValidity.h"
#include "platform/sync/Thread.h"
#include "platform/sync/Wait.h"
#include "platform/window/Exception.h"
#include "platform/window/SentMessageWait.h"
#include "protocol/WireLimits.h"
#include "transport/PacketHeader.h"
#include "transport/PacketStream.h"

using namespace brisvane;

namespace {

bool blockCovered(const char* block, std::int32_t length) {
  return length == 0 || (length > 0 && AfxIsValidAddress(block, static_cast<UINT_PTR>(length), TRUE));
}

// A private copy of a block (null for an empty one); the memory exception when it
// cannot be had.
char* copyOf(const char* block, std::int32_t length) {
  if (length <= 0 || block == nullptr) {
    return nullptr;
  }
  char* copy = allocateBlockOrThrow(length);
  std::memcpy(copy, block, static_cast<std::size_t>(length));
  return copy;
}

}  // namespace

CNetworkController::CNetworkController()
    : connected(FALSE),
      receivedPacket{},
      outgoingPacket{},
      port(0),
      fetching(FALSE),
      sending(FALSE),
      packetReady(FALSE),
      idle(TRUE),
      sendIsFile(FALSE),
      msgWnd(nullptr),
      homeThread_(GetCurrentThreadId()) {}

CNetworkController::~CNetworkController() {
  // The worker must be gone before the blocks are freed, since it uses them without holding the
  // lock.
  StopWorker();
  std::lock_guard lock(recordsMutex_);
  releaseOutgoingLocked();
  releaseReceivedLocked();
}

void CNetworkController::StopWorker() {
  stopping_ = true;
  RefuseBlockingCalls();
  for (;;) {
    std::vector<HANDLE> running;
    for (const auto& end : workerEnds_) {
      if (WaitForSingleObject(end->m_hObject, 0) != WAIT_OBJECT_0) {
        running.push_back(end->m_hObject);
      }
    }
    if (running.empty()) {
      // The bodies are done; wait for the recorded thread to be wholly gone too, so
      // that nothing of it is left running when the object and the process go.
      JoinKThread();
      return;
    }
    // A stopping worker ends on whatever event wakes it.
    events[kShutdown].SetEvent();
    platform::waitAnsweringSentMessages(running);
  }
}

long CNetworkController::SetMsgWnd(CWnd* wnd) {
  if (wnd == nullptr) {
    return kNoWindow;
  }
  msgWnd = wnd;
  return kOk;
}

void CNetworkController::Run(unsigned int) { startWorker(); }

void CNetworkController::startWorker() {
  // idle turns FALSE only once the body runs; the recorded handle covers the time before that. The
  // handle also stays after a worker has ended, so a new one starts only after Exit has cleared
  // it.
  if (idle.load() == FALSE || msgWnd.load() == nullptr || GetKThreadHandle() != nullptr) {
    return;
  }
  auto end = std::make_unique<CEvent>(FALSE, TRUE);  // manual reset: stays signalled
  {
    // Queued before the thread exists, because the new worker claims its end event in ThreadParam
    // before its body begins.
    std::lock_guard lock(startMutex_);
    unclaimedEnds_.push_back(end->m_hObject);
  }
  if (CreateKThread(THREAD_PRIORITY_NORMAL, 0)) {
    workerEnds_.push_back(std::move(end));
  } else {
    std::lock_guard lock(startMutex_);
    // No worker will claim this handle, and the event is destroyed on return; left in the queue,
    // it would go to the next worker.
    std::erase(unclaimedEnds_, end->m_hObject);
  }
}

// Runs on the new worker. Which worker takes which event does not matter: each is handed out once,
// and StopWorker waits for them all.
void* CNetworkController::ThreadParam() {
  std::lock_guard lock(startMutex_);
  if (unclaimedEnds_.empty()) {
    return nullptr;
  }
  HANDLE end = unclaimedEnds_.front();
  unclaimedEnds_.pop_front();
  return end;
}

void CNetworkController::ConnectTo(CString connectAddress, int connectPort, int) {
  {
    std::lock_guard lock(recordsMutex_);
    address = connectAddress;
    port = connectPort;
  }
  if (connected.load() != FALSE) {
    return;
  }
  startWorker();
  // The event stays set until a worker waits on it, so the body need not have started yet. Two
  // calls made before the worker gets to it lead to one connect, to the later address.
  events[kConnect].SetEvent();
}

long CNetworkController::BeginServer(int listenPort) {
  if (msgWnd.load() == nullptr) {
    return kNoWindow;
  }
  if (listenPort < 0 || !Create(static_cast<UINT>(listenPort), SOCK_STREAM, FD_ALL_EVENTS, nullptr)) {
    return kSocketNotCreated;
  }
  if (listen(m_hSocket, 5) == SOCKET_ERROR) {
    return kListenFailed;
  }
  startWorker();
  return kOk;
}

long CNetworkController::SendDataRequest(Network_Packet* packet) {
  if (packet == nullptr || !blockCovered(packet->data, packet->dataLength) ||
      !blockCovered(packet->info, packet->infoLength)) {
    return kBadBlock;
  }
  {
    std::lock_guard lock(recordsMutex_);
    // The worker raises sending under this same lock, so a request either replaces the record
    // before the send begins or is refused. A request not yet picked up is overwritten.
    if (sending.load() != FALSE) {
      return kSendFailed;
    }
    sendIsFile = FALSE;
    outgoingPacket.type = packet->type;
    outgoingPacket.infoLength = packet->infoLength;
    outgoingPacket.dataLength = packet->dataLength;
    releaseOutgoingLocked();
    outgoingPacket.info = copyOf(packet->info, packet->infoLength);
    outgoingPacket.data = copyOf(packet->data, packet->dataLength);
  }
  events[kSend].SetEvent();
  return kOk;
}

long CNetworkController::SendFileRequest(Network_Packet* packet, CString path) {
  if (packet == nullptr || !blockCovered(packet->info, packet->infoLength)) {
    return kBadBlock;
  }
  {
    std::lock_guard lock(recordsMutex_);
    if (sending.load() != FALSE) {
      return kSendFailed;
    }
    sendIsFile = TRUE;
    outgoingPacket.type = packet->type;
    outgoingPacket.infoLength = packet->infoLength;
    // SendFile replaces this with the file's length; the packet's data block is neither checked
    // nor copied.
    outgoingPacket.dataLength = packet->dataLength;
    releaseOutgoingLocked();
    outgoingPacket.info = copyOf(packet->info, packet->infoLength);
    filePath = path;
  }
  events[kSend].SetEvent();
  return kOk;
}

long CNetworkController::GetData(Network_Packet* packet) {
  std::lock_guard lock(recordsMutex_);
  if (packetReady.load() == FALSE || packet == nullptr) {
    return kNoPacketReady;
  }
  packet->type = receivedPacket.type;
  packet->infoLength = receivedPacket.infoLength;
  packet->dataLength = receivedPacket.dataLength;
  // The caller's old pointers are overwritten without being freed. Handing out copies lets the
  // record be emptied at once, and a second call then returns kNoPacketReady.
  packet->info = copyOf(receivedPacket.info, receivedPacket.infoLength);
  packet->data = copyOf(receivedPacket.data, receivedPacket.dataLength);
  releaseReceivedLocked();
  packetReady = FALSE;
  return kOk;
}

// Returns at once. The wait serves the lowest signalled index first, so a send already signalled
// (3) is carried out before the shutdown (5).
void CNetworkController::ShutDown() { events[kShutdown].SetEvent(); }

void CNetworkController::PacketRelease(int which) {
  std::lock_guard lock(recordsMutex_);
  if (which == 0) {
    if (sending.load() == FALSE) {
      releaseOutgoingLocked();
    }
  } else if (!reading_) {
    releaseReceivedLocked();
  }
}

// The caller must hold recordsMutex_. The pointers become null as they are handed over for
// freeing, so a second release cannot free a block twice; the type and lengths stay.
void CNetworkController::releaseOutgoingLocked() {
  freeBlock(std::exchange(outgoingPacket.info, nullptr));
  freeBlock(std::exchange(outgoingPacket.data, nullptr));
}

void CNetworkController::releaseReceivedLocked() {
  freeBlock(std::exchange(receivedPacket.info, nullptr));
  freeBlock(std::exchange(receivedPacket.data, nullptr));
}

int CNetworkController::IsConnected() { return connected.load(); }

void CNetworkController::OnReceive(int nErrorCode) {
  // A read under way takes its bytes itself; signalling here as well could start another read with
  // no packet behind it.
  if (fetching.load() == FALSE) {
    events[kReceive].SetEvent();
  }
  CSocket::OnReceive(nErrorCode);
}

void CNetworkController::OnAccept(int nErrorCode) {
  events[kAccept].SetEvent();
  CSocket::OnAccept(nErrorCode);
}

void CNetworkController::OnClose(int nErrorCode) {
  events[kClose].SetEvent();
  CSocket::OnClose(nErrorCode);
}

void CNetworkController::notify(UINT message, WPARAM wParam) {
  // Loaded once, so the window tested is the window used even if the host sets another meanwhile.
  if (CWnd* window = msgWnd.load(); window != nullptr) {
    ::SendMessageA(window->GetSafeHwnd(), message, wParam, 0);
  }
}

void* CNetworkController::ThreadProc(void* param) {
  idle = FALSE;
  std::array<HANDLE, kEventCount> handles{};
  for (std::size_t i = 0; i < kEventCount; ++i) {
    handles[i] = events[i].m_hObject;
  }
  for (bool running = true; running;) {
    const DWORD woken = WaitForMultipleObjects(kEventCount, handles.data(), FALSE, INFINITE);
    if (stopping_.load()) {
      connected = FALSE;
      Close();
      break;
    }
    switch (woken - WAIT_OBJECT_0) {
      case kReceive:
        FetchToData();
        notify(kMsgSocketReceive, 0);
        break;
      case kAccept:
        notify(kMsgSocketAccept, 0);
        break;
      case kClose:
        connected = FALSE;
        notify(kMsgSocketClose, 0);
        running = false;
        break;
      case kSend: {
        {
          std::lock_guard lock(recordsMutex_);
          sending = TRUE;
        }
        const long result = sendIsFile.load() != FALSE ? SendFile() : SendData();
        sending = FALSE;
        notify(kControllerSendMessage, static_cast<WPARAM>(result));
        break;
      }
      case kConnect:
        connectStep();
        break;
      case kShutdown:
        connected = FALSE;
        Close();
        running = false;
        break;
      default:  // the wait failed
        Close();
        running = false;
        break;
    }
  }
  idle = TRUE;
  notify(kControllerEndedMessage, 0);
  if (param != nullptr) {
    // The last touch of the object: the destructor may go on from here.
    ::SetEvent(static_cast<HANDLE>(param));
  }
  return nullptr;
}

void CNetworkController::connectStep() {
  Close();
  (void)Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr);
  // This thread runs no message loop: the host's thread takes the notifications.
  (void)HandNotificationsTo(homeThread_);
  CString target;
  int targetPort = 0;
  {
    // Copied out because Connect blocks: holding the lock through it would stall the host's
    // requests.
    std::lock_guard lock(recordsMutex_);
    target = address;
    targetPort = port;
  }
  const BOOL made = targetPort >= 0 && Connect(target, static_cast<UINT>(targetPort));
  if (made) {
    connected = TRUE;
  }
  notify(kControllerConnectMessage, static_cast<WPARAM>(made));
}

long CNetworkController::SendData() {
  const long result = sendPacket(*this, outgoingPacket);
  std::lock_guard lock(recordsMutex_);
  releaseOutgoingLocked();
  return result;
}

long CNetworkController::SendFile() {
  CFile file;
  std::int32_t length = 0;
  if (const long opened = openForSending(filePath, file, length); opened != kOk) {
    return opened;
  }
  outgoingPacket.dataLength = length;
  bool headFailed = false;
  const long sent = sendFilePacket(*this, {outgoingPacket.type, outgoingPacket.infoLength, outgoingPacket.dataLength},
                                   outgoingPacket.info, file, {}, &headFailed);
  file.Abort();
  if (headFailed) {
    // The info block went in the header's send: a failed send of it releases it.
    std::lock_guard lock(recordsMutex_);
    releaseOutgoingLocked();
  }
  return sent;
}

// Common end of the failed reads, with packetReady still FALSE. After a bad header OnReceive can
// signal the next read; after a failed receive it signals no more.
long CNetworkController::refuseRead(long code) {
  std::lock_guard lock(recordsMutex_);
  reading_ = false;
  if (code == kBadHeader) {
    fetching = FALSE;  // after a receive error the flag stays set
  }
  return code;
}

long CNetworkController::FetchToData() {
  fetching = TRUE;
  {
    std::lock_guard lock(recordsMutex_);
    // Releasing comes before zeroing, which would lose the pointers. A packet the host has not
    // collected is dropped here.
    releaseReceivedLocked();
    zeroPacket(&receivedPacket);
    packetReady = FALSE;
    reading_ = true;
  }
  const ReadHold hold(*this);  // the receives below answer read readiness themselves
  PacketHeaderBytes bytes{};
  switch (receiveExactly(*this, bytes.data(), kPacketHeaderBytes)) {
    case ReceiveEnd::Complete: break;
    case ReceiveEnd::Closed: return refuseRead(kBadHeader);
    case ReceiveEnd::Failed: return refuseRead(kReceiveFailed);
  }
  const PacketHeader header = decodeHeader(bytes);
  // Added in 64 bits, since two lengths of 2000000000 would overflow 32. A packet with both
  // lengths 0 gives a total of 0 and is refused.
  const auto total = static_cast<std::int64_t>(header.infoLength) + header.dataLength;
  if (!blockLengthsAcceptable(header.infoLength, header.dataLength) || total < 1) {
    return refuseRead(kBadHeader);
  }
  // Written without the lock: reading_ keeps PacketRelease away, and packetReady, being FALSE,
  // keeps GetData away.
  receivedPacket.type = header.type;
  receivedPacket.infoLength = header.infoLength;
  receivedPacket.dataLength = header.dataLength;
  try {
    receivedPacket.info = header.infoLength != 0 ? allocateBlockOrThrow(header.infoLength) : nullptr;
    receivedPacket.data = header.dataLength != 0 ? allocateBlockOrThrow(header.dataLength) : nullptr;
  } catch (const CMemoryException&) {
    // Nothing on the worker may throw past its body; the read fails instead.
    return refuseRead(kReceiveFailed);
  }
  if (receiveExactly(*this, receivedPacket.info, receivedPacket.infoLength) != ReceiveEnd::Complete ||
      receiveExactly(*this, receivedPacket.data, receivedPacket.dataLength) != ReceiveEnd::Complete) {
    return refuseRead(kReceiveFailed);
  }
  // The flags change together under the lock, so GetData finds either no packet or a whole one.
  // hold is destroyed after this, when fetching is already clear for the next notification.
  std::lock_guard lock(recordsMutex_);
  reading_ = false;
  fetching = FALSE;
  packetReady = TRUE;
  return kOk;
}

long CNetworkController::SetPacket(Network_Packet* packet, int type, char* info, int infoLength, char* data,
                                   int dataLength) {
  return setPacket(packet, type, info, infoLength, data, dataLength);
}

void CNetworkController::PacketInit(Network_Packet* packet) { zeroPacket(packet); }

void CNetworkController::FreePacketMem(Network_Packet* packet) { freePacketMem(packet); }
