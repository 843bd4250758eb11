#include "transport/BlockingSocket.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/ResultCodes.h"
#include "common/SocketMessages.h"
#include "platform/fs/File.h"
#include "platform/net/ConnectionHealth.h"
#include "platform/net/MemoryValidity.h"
#include "platform/window/Pump.h"
#include "protocol/WireLimits.h"
#include "transport/PacketHeader.h"
#include "transport/PacketStream.h"

using namespace brisvane;

namespace {

// Writes every byte at the file's position: 0, or the errno that stopped it.
int writeAll(int file, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(file, bytes, count);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return put == 0 ? ENOSPC : errno;
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace

CBlockingSocket::CBlockingSocket()
    : sentBytes(0), listening(FALSE), port(0), msgWnd(nullptr), connected(FALSE) {}

CBlockingSocket::~CBlockingSocket() = default;

void CBlockingSocket::SetMsgWnd(CWnd* wnd) {
  if (wnd != nullptr) {
    msgWnd = wnd;
  }
}

void CBlockingSocket::notify(UINT message, WPARAM wParam) const {
  if (msgWnd != nullptr) {
    ::SendMessageA(msgWnd->GetSafeHwnd(), message, wParam, 0);
  }
}

void CBlockingSocket::OnAccept(int nErrorCode) {
  connected = TRUE;
  notify(kMsgSocketAccept, 0);
  CSocket::OnAccept(nErrorCode);
}

void CBlockingSocket::OnClose(int nErrorCode) {
  connected = FALSE;
  notify(kMsgSocketClose, static_cast<WPARAM>(listening));
  CSocket::OnClose(nErrorCode);
}

void CBlockingSocket::OnReceive(int nErrorCode) {
  notify(kMsgSocketReceive, 0);
  CSocket::OnReceive(nErrorCode);
}

void CBlockingSocket::OnSend(int nErrorCode) { CSocket::OnSend(nErrorCode); }

void CBlockingSocket::SetSendPacer(std::shared_ptr<SendPacer> pacer) { pacer_ = std::move(pacer); }

void CBlockingSocket::CancelPacedWait() { paceCancelled_ = true; }

bool CBlockingSocket::waitForPace(std::uint64_t bytes) {
  const auto wait = pacer_->take(bytes);
  if (wait <= std::chrono::nanoseconds::zero()) {
    return true;
  }
  pacing_ = true;
  paceCancelled_ = false;
  platform::PumpOptions options;
  options.keepQuit = true;
  options.done = [this] { return paceCancelled_.load(); };
  const auto ended = platform::pumpMessages(std::chrono::steady_clock::now() + wait, options);
  pacing_ = false;
  if (ended == platform::PumpResult::Quit || paceCancelled_.exchange(false)) {
    pacer_->giveBack(bytes);
    WSASetLastError(WSAEINTR);
    return false;
  }
  return true;
}

int CBlockingSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
  if (pacing_) {
    WSASetLastError(WSAEINPROGRESS);
    return SOCKET_ERROR;
  }
  if (!pacer_) {
    return CSocket::Send(lpBuf, nBufLen, nFlags);
  }
  const auto* bytes = static_cast<const char*>(lpBuf);
  const int chunk = static_cast<int>(pacer_->chunk());
  for (int sent = 0; sent < nBufLen;) {
    const int count = std::min(chunk, nBufLen - sent);
    if (!waitForPace(static_cast<std::uint64_t>(count)) || CSocket::Send(bytes + sent, count, nFlags) == SOCKET_ERROR) {
      return SOCKET_ERROR;
    }
    sent += count;
  }
  return nBufLen;
}

int CBlockingSocket::SendFromFile(int fileDescriptor, int nCount) {
  if (pacing_) {
    WSASetLastError(WSAEINPROGRESS);
    return SOCKET_ERROR;
  }
  if (!pacer_) {
    return CSocket::SendFromFile(fileDescriptor, nCount);
  }
  const int count = std::min(static_cast<int>(pacer_->chunk()), nCount);
  if (!waitForPace(static_cast<std::uint64_t>(count))) {
    return SOCKET_ERROR;
  }
  const int moved = CSocket::SendFromFile(fileDescriptor, count);
  if (moved != SOCKET_ERROR && moved < count) {
    pacer_->giveBack(static_cast<std::uint64_t>(count - moved));
  }
  return moved;
}

long CBlockingSocket::BeginListen(int listenPort) {
  // A negative port is refused before the cast, which would turn -1 into 4294967295.
  if (listenPort < 0 || !Create(static_cast<UINT>(listenPort), SOCK_STREAM, FD_ALL_EVENTS, nullptr)) {
    return kSocketNotCreated;
  }
  if (listen(m_hSocket, 5) == SOCKET_ERROR) {
    return kListenFailed;
  }
  listening = TRUE;
  return kOk;
}

long CBlockingSocket::ConnectTo(CString connectAddress, int connectPort) {
  address = connectAddress;
  port = connectPort;
  if (!Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr)) {
    return kSocketNotCreated;
  }
  if (linkWatch_) (void)platform::setConnectRetries(m_hSocket, linkWatch_->connectRetries);
  if (connectPort < 0 || !Connect(address, static_cast<UINT>(connectPort))) {
    Close();
    return kConnectFailed;
  }
  if (linkWatch_) (void)platform::setKeepAlive(m_hSocket, linkWatch_->keepAlive);
  return kOk;
}

bool CBlockingSocket::blocksValid(const Network_Packet& packet) {
  if (packet.dataLength != 0 &&
      (packet.dataLength < 0 || !AfxIsValidAddress(packet.data, static_cast<UINT_PTR>(packet.dataLength), TRUE))) {
    return false;
  }
  return packet.infoLength == 0 ||
         (packet.infoLength > 0 && AfxIsValidAddress(packet.info, static_cast<UINT_PTR>(packet.infoLength), TRUE));
}

long CBlockingSocket::SendData(Network_Packet* packet) {
  if (packet == nullptr || !blocksValid(*packet)) {
    return kBadBlock;
  }
  if (!held_.empty() && joinsHeld(*packet)) {
    appendPacket(held_, *packet);
    return SendHeld();
  }
  if (const long held = SendHeld(); held != kOk) {
    return held;
  }
  return sendPacket(*this, *packet);
}

long CBlockingSocket::SendFile(Network_Packet* packet, CString path) {
  if (packet == nullptr) {
    return kBadBlock;
  }
  CFile file;
  std::int32_t length = 0;
  InitSendBytes();
  if (const long opened = openForSending(path, file, length); opened != kOk) {
    return opened;
  }
  const long sent = SendOpenedFile(packet, file, length);
  file.Abort();
  return sent;
}

long CBlockingSocket::SendOpenedFile(Network_Packet* packet, CFile& file, std::int32_t length) {
  if (packet == nullptr) {
    return kBadBlock;
  }
  InitSendBytes();
  if (const long held = SendHeld(); held != kOk) {
    return held;
  }
  packet->dataLength = length;
  return sendFilePacket(*this, {packet->type, packet->infoLength, packet->dataLength}, packet->info, file,
                        [this](int count) { AddSendBytes(count); });
}

long CBlockingSocket::FetchToData(Network_Packet* packet) { return FetchStreaming(packet, {}); }

long CBlockingSocket::FetchStreaming(Network_Packet* packet,
                                     const std::function<DataSink*(const Network_Packet&)>& sinkFor) {
  if (packet == nullptr) {
    return kBadBlock;
  }
  zeroPacket(packet);
  brokenData_ = 0;
  // The receives below answer the socket's read readiness themselves.
  const ReadHold hold(*this);
  // Whatever is left read ahead keeps a read notification standing once the hold ends.
  class AheadNoted {
   public:
    explicit AheadNoted(CBlockingSocket& socket) : socket_(socket) {}
    AheadNoted(const AheadNoted&) = delete;
    AheadNoted& operator=(const AheadNoted&) = delete;
    ~AheadNoted() { socket_.noteAhead(); }

   private:
    CBlockingSocket& socket_;
  } aheadNoted(*this);
  // The peer may be waiting for what is held before it sends more.
  if (!held_.empty() && !NextPacketHere() && SendHeld() != kOk) {
    OnClose(0);
    return kReceiveFailed;
  }
  PacketHeaderBytes bytes{};
  switch (receiveExactly(*this, bytes.data(), kPacketHeaderBytes)) {
    case ReceiveEnd::Complete: break;
    case ReceiveEnd::Closed: return kBadHeader;
    case ReceiveEnd::Failed: OnClose(0); return kReceiveFailed;
  }
  const PacketHeader header = decodeHeader(bytes);
  if (!blockLengthsAcceptable(header.infoLength, header.dataLength)) {
    return kBadHeader;
  }
  packet->type = header.type;
  packet->infoLength = header.infoLength;
  packet->dataLength = header.dataLength;
  if (header.infoLength != 0) {
    packet->info = allocateBlockOrThrow(header.infoLength);
  }
  if (receiveExactly(*this, packet->info, packet->infoLength) != ReceiveEnd::Complete) {
    OnClose(0);
    return kReceiveFailed;
  }
  DataSink* sink = (sinkFor && header.dataLength != 0) ? sinkFor(*packet) : nullptr;
  if (sinkFor && sink == nullptr && header.dataLength > kMaxInfoBytes) {
    // Only what a sink takes may be large: a block held in memory is bounded like an
    // info block, and refused before anything is allocated for it.
    return kBadHeader;
  }
  if (sink == nullptr) {
    if (header.dataLength != 0) {
      packet->data = allocateBlockOrThrow(header.dataLength);
    }
    // Counted as it comes: the connection's close may be handled inside the receive.
    if (receiveExactly(*this, packet->data, packet->dataLength, &brokenData_) != ReceiveEnd::Complete) {
      OnClose(0);
      return kReceiveFailed;
    }
    brokenData_ = 0;
    return kOk;
  }
  if (!receiveIntoSink(header.dataLength, *sink)) {
    OnClose(0);
    return kReceiveFailed;
  }
  return kOk;
}

bool CBlockingSocket::receiveIntoSink(std::int32_t length, DataSink& sink) {
  // Copied pieces of a quarter MiB: large enough that the copy stays cheap, small
  // enough that the sink's work overlaps the socket's buffer filling again (measured
  // best). Moved pieces of up to a MiB, what the socket's pipe holds.
  constexpr std::int32_t kPiece = 1 << 18;
  constexpr std::int32_t kMovedPiece = 1 << 20;
  if (char* const block = sink.block(length); block != nullptr) {
    // Counted as it comes, as a block held in memory is: what came of it may be kept.
    if (receiveExactly(*this, block, length, &brokenData_) != ReceiveEnd::Complete) return false;
    brokenData_ = 0;
    return true;
  }
  std::int32_t left = length;
  bool sinking = true;
  if (const int file = sink.file(); file >= 0) {
    // What was read ahead of the block is written into the file first; the rest moves.
    if (aheadCount() > 0) {
      const auto count = static_cast<std::int32_t>(std::min(static_cast<std::size_t>(left), aheadCount()));
      const int fileError = writeAll(file, ahead_.get() + aheadBegin_, static_cast<std::size_t>(count));
      dropAhead(count);
      left -= count;
      sinking = sink.moved(count, fileError);
    }
    while (left > 0 && sinking) {
      int fileError = 0;
      const int got = ReceiveToFile(file, std::min(left, kMovedPiece), &fileError);
      if (got == SOCKET_ERROR || got == 0) {
        return false;
      }
      left -= got;
      sinking = sink.moved(got, fileError);
    }
  }
  // In memory: the sink takes the pieces, or they are dropped once it stopped.
  std::vector<char> piece(static_cast<std::size_t>(std::min(kPiece, left)));
  while (left > 0) {
    const std::int32_t count = std::min<std::int32_t>(left, static_cast<std::int32_t>(piece.size()));
    if (receiveExactly(*this, piece.data(), count) != ReceiveEnd::Complete) {
      return false;
    }
    sinking = sinking && sink.write(piece.data(), count);
    left -= count;
  }
  return true;
}

int CBlockingSocket::IsConnected() { return connected; }

int CBlockingSocket::GetSendBytes() {
  lock.Lock();
  const int count = sentBytes;
  lock.Unlock();
  return count;
}

void CBlockingSocket::AddSendBytes(int count) {
  lock.Lock();
  sentBytes += count;
  lock.Unlock();
}

void CBlockingSocket::InitSendBytes() {
  lock.Lock();
  sentBytes = 0;
  lock.Unlock();
}

long CBlockingSocket::SetPacket(Network_Packet* packet, int type, char* info, int infoLength, char* data,
                                int dataLength) {
  return setPacket(packet, type, info, infoLength, data, dataLength);
}

void CBlockingSocket::InitPacket(Network_Packet* packet) { zeroPacket(packet); }

void CBlockingSocket::FreePacketMem(Network_Packet* packet) { freePacketMem(packet); }
