#include "update/WaitingConsole.h"

#include "common/ResultCodes.h"
#include "common/SocketMessages.h"
#include "platform/window/Exception.h"
#include "protocol/UpdatePackets.h"
#include "update/PacketInfo.h"

namespace brisvane {

namespace {

constexpr UINT_PTR kPatienceTimer = 1;

}  // namespace

WaitingConsole::WaitingConsole(Callbacks callbacks) : callbacks_(std::move(callbacks)) {
  CBlockingSocket::InitPacket(&opening_);
  if (!CreateEx(0, AfxRegisterWndClass(0), "Waiting console", 0, 0, 0, 0, 0, nullptr, nullptr)) {
    AfxThrowResourceException();
  }
  socket_.SetMsgWnd(this);
}

WaitingConsole::~WaitingConsole() {
  socket_.Close();
  CBlockingSocket::FreePacketMem(&opening_);
  DestroyWindow();
}

const MessageMap* WaitingConsole::GetMessageMap() const {
  static constexpr MessageMapEntry entries[] = {
      msgmap::onTimer<&WaitingConsole::OnTimer>(),
      msgmap::onMessage<&WaitingConsole::OnReceive>(kMsgSocketReceive),
      msgmap::onMessage<&WaitingConsole::OnClose>(kMsgSocketClose),
  };
  static const MessageMap map{&CWnd::GetThisMessageMap, entries};
  return &map;
}

bool WaitingConsole::accept(CBlockingSocket& listener) {
  if (!listener.Accept(socket_)) {
    return false;
  }
  UINT port = 0;
  socket_.GetPeerName(address_, port);
  SetTimer(kPatienceTimer, kTakeOverPatienceMs);
  return true;
}

long WaitingConsole::OnReceive(UINT, long) {
  if (done_ || socket_.m_hSocket == INVALID_SOCKET) {
    return 0;
  }
  Network_Packet packet{};
  CBlockingSocket::InitPacket(&packet);
  // A data block is held only as long as an info block may be: nothing this
  // console may send before its opening has one.
  const long code = socket_.FetchStreaming(&packet, [](const Network_Packet&) -> CBlockingSocket::DataSink* { return nullptr; });
  if (code != kOk) {
    CBlockingSocket::FreePacketMem(&packet);
    finish();
    return 0;
  }
  if (packet.type == kPacketVersionRequest && !versionAnswered_) {
    CBlockingSocket::FreePacketMem(&packet);
    versionAnswered_ = true;
    CParse reply;
    callbacks_.versionReply(reply);
    CString text;
    reply.Encode(text);
    Network_Packet answer{};
    if (CBlockingSocket::SetPacket(&answer, kPacketVersionReply, const_cast<char*>(static_cast<const char*>(text)),
                                   text.GetLength() + 1, nullptr, 0) != kOk ||
        socket_.SendData(&answer) != kOk) {
      CBlockingSocket::FreePacketMem(&answer);
      finish();
      return 0;
    }
    CBlockingSocket::FreePacketMem(&answer);
    return 0;
  }
  if (packet.type == kPacketTransactionBegin && versionAnswered_) {
    KillTimer(kPatienceTimer);
    opening_ = packet;
    done_ = true;
    callbacks_.opened(*this);
    return 0;
  }
  CBlockingSocket::FreePacketMem(&packet);
  refuse();
  return 0;
}

long WaitingConsole::OnClose(UINT, long) {
  finish();
  return 0;
}

void WaitingConsole::OnTimer(UINT id) {
  if (id != kPatienceTimer) {
    CWnd::OnTimer(id);
    return;
  }
  KillTimer(kPatienceTimer);
  if (socket_.IsBlocking()) {
    socket_.CancelBlockingCall();  // the read under way fails and ends it
    return;
  }
  refuse();
}

SOCKET WaitingConsole::release() {
  done_ = true;
  KillTimer(kPatienceTimer);
  return socket_.Detach();
}

void WaitingConsole::refuse() {
  if (socket_.m_hSocket != INVALID_SOCKET && !socket_.IsBlocking()) {
    Network_Packet busy{};
    if (CBlockingSocket::SetPacket(&busy, kPacketBusy, nullptr, 0, nullptr, 0) == kOk) {
      socket_.SendData(&busy);
    }
    CBlockingSocket::FreePacketMem(&busy);
  }
  finish();
}

void WaitingConsole::finish() {
  KillTimer(kPatienceTimer);
  done_ = true;
  if (socket_.IsBlocking()) {
    socket_.CancelBlockingCall();  // the read fails, and its end comes back here
    return;
  }
  socket_.Close();
  if (!endSaid_) {
    endSaid_ = true;
    callbacks_.ended(*this);
  }
}

}  // namespace brisvane
