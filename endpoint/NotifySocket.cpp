#include "endpoint/NotifySocket.h"

#include <utility>

#include "common/ResultCodes.h"
#include "common/SocketMessages.h"
#include "endpoint/UpdateManager.h"
#include "platform/sync/Deadline.h"
#include "platform/window/Exception.h"
#include "platform/window/Pump.h"
#include "protocol/WireLimits.h"
#include "transport/PacketHeader.h"
#include "transport/PacketStream.h"

using namespace brisvane;

void CNotifySocket::SetOwner(CUpdateManager* manager) { owner.store(manager); }

CUpdateManager* CNotifySocket::Owner() const { return owner.load(); }

void CNotifySocket::notifyOwner(UINT message) {
  if (CUpdateManager* manager = owner.load(); manager != nullptr) {
    ::SendMessageA(manager->GetSafeHwnd(), message, 0, 0);
  }
}

void CNotifySocket::OnReceive(int nErrorCode) {
  notifyOwner(kMsgSocketReceive);
  CSocket::OnReceive(nErrorCode);
}

void CNotifySocket::OnClose(int nErrorCode) {
  notifyOwner(kMsgSocketClose);
  CSocket::OnClose(nErrorCode);
}

void CNotifySocket::OnAccept(int nErrorCode) {
  notifyOwner(kMsgSocketAccept);
  CSocket::OnAccept(nErrorCode);
}

void CNotifySocket::OnConnect(int nErrorCode) { CSocket::OnConnect(nErrorCode); }

void CNotifySocket::OnSend(int nErrorCode) { CSocket::OnSend(nErrorCode); }

long CNotifySocket::StartListening(int port) {
  if (port < 0 || !Create(static_cast<UINT>(port), SOCK_STREAM, FD_ALL_EVENTS, nullptr)) {
    return kSocketNotCreated;
  }
  if (listen(m_hSocket, 5) == SOCKET_ERROR) {
    return kListenFailed;
  }
  return kOk;
}

long CNotifySocket::ConnectToPeer(CString address, int port) {
  peerAddress = address;
  peerPort = port;
  (void)Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr);
  if (port < 0) {
    return WSAEINVAL;
  }
  if (!Connect(address, static_cast<UINT>(port))) {
    return WSAGetLastError();
  }
  return kOk;
}

BOOL CNotifySocket::ReportTo(DWORD threadId) {
  if (!HandNotificationsTo(threadId)) {
    return FALSE;
  }
  // Whatever was posted here before the hand-over is passed on when dispatched.
  (void)platform::pumpMessages(platform::deadlineAfter(0));
  return TRUE;
}

long CNotifySocket::FetchPacket(Network_Packet* packet) {
  freePacketMem(packet);
  headerRead = false;
  const ReadHold hold(*this);  // the receives below answer read readiness themselves
  PacketHeaderBytes bytes{};
  switch (receiveExactly(*this, bytes.data(), kPacketHeaderBytes)) {
    case ReceiveEnd::Complete: break;
    case ReceiveEnd::Closed: return kBadHeader;
    case ReceiveEnd::Failed: return kReceiveFailed;
  }
  const PacketHeader header = decodeHeader(bytes);
  packet->type = header.type;
  packet->infoLength = header.infoLength;
  packet->dataLength = header.dataLength;
  headerRead = true;
  const auto total = static_cast<std::int64_t>(header.infoLength) + header.dataLength;
  if (!blockLengthsAcceptable(header.infoLength, header.dataLength) || total < 1) {
    return kBadHeader;  // the record keeps the header, without blocks
  }
  try {
    packet->info = header.infoLength != 0 ? allocateBlockOrThrow(header.infoLength) : nullptr;
    packet->data = header.dataLength != 0 ? allocateBlockOrThrow(header.dataLength) : nullptr;
  } catch (const CMemoryException&) {
    // Nothing may throw past the worker's body: the read fails instead.
    freeBlock(std::exchange(packet->info, nullptr));
    return kReceiveFailed;
  }
  if (receiveExactly(*this, packet->info, packet->infoLength) != ReceiveEnd::Complete ||
      receiveExactly(*this, packet->data, packet->dataLength) != ReceiveEnd::Complete) {
    return kReceiveFailed;
  }
  return kOk;
}
