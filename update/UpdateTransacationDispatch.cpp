// The session's hidden window: its message map, and the socket notifications that
// read each packet and hand it to its protocol step by type.

#include "update/UpdateTransacation.h"

#include <memory>
#include <new>

#include "common/ResultCodes.h"
#include "common/SocketMessages.h"
#include "install/DeliveredPackage.h"
#include "platform/sync/Clock.h"
#include "platform/window/Exception.h"
#include "protocol/Extension.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "update/PieceReceiver.h"
#include "update/ReceivedFile.h"

using namespace brisvane;

const MessageMap* CUpdateTransacation::GetThisMessageMap() {
  static constexpr MessageMapEntry entries[] = {
      msgmap::onTimer<&CUpdateTransacation::OnTimer>(),
      msgmap::onMessage<&CUpdateTransacation::OnReceive>(kMsgSocketReceive),
      msgmap::onMessage<&CUpdateTransacation::OnClose>(kMsgSocketClose),
      msgmap::onMessage<&CUpdateTransacation::OnAccept>(kMsgSocketAccept),
      msgmap::onMessage<&CUpdateTransacation::OnPiecesChecked>(kMsgPiecesChecked),
  };
  static const MessageMap map{&CWnd::GetThisMessageMap, entries};
  return &map;
}

const MessageMap* CUpdateTransacation::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CUpdateTransacation::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }

void CUpdateTransacation::OnTimer(UINT id) {
  if (id == kIdleTimer) {
    CheckIdleConsole();
    return;
  }
  if (id == kPieceTimer) {
    CheckAwaitedPieces();
    return;
  }
  if (id == kTakeOverTimer) {
    CheckTakeOver();
    return;
  }
  CWnd::OnTimer(id);
}

namespace {

// A package file as the socket's sink: its bytes go from the socket into the file.
class ReceivedFileSink final : public CBlockingSocket::DataSink {
 public:
  explicit ReceivedFileSink(ReceivedFile& file) : file_(file) {}
  int file() override { return file_.descriptor(); }
  bool write(const char* bytes, int count) override { return file_.write(bytes, count); }
  bool moved(int count, int fileError) override { return file_.moved(count, fileError); }

 private:
  ReceivedFile& file_;
};

}  // namespace

long CUpdateTransacation::OnPiecesChecked(UINT, long) {
  piecesCheckedPosted = false;
  if (connSocket.m_hSocket != INVALID_SOCKET) SettlePieces(false);
  return 0;
}

long CUpdateTransacation::OnReceive(UINT, long) {
  waitingSince = GetTickCount();
  // Packets that have already come whole are taken at once rather than each after a
  // round through the socket's notifications; a bounded run, so that the thread's
  // other messages (a stop request, the idle watch) still come between runs.
  constexpr int kPacketsInARun = 64;
  try {
    int taken = 0;
    do {
      ReceivePacket();
    } while (++taken < kPacketsInARun && connSocket.m_hSocket != INVALID_SOCKET && connSocket.NextPacketHere());
    // Answers to pieces whose checks have ended meanwhile.
    if (connSocket.m_hSocket != INVALID_SOCKET) {
      SettlePieces(false);
    }
  } catch (const CMemoryException&) {
    EndConnectionWithoutMemory();
  } catch (const std::bad_alloc&) {
    EndConnectionWithoutMemory();
  }
  waitingSince = GetTickCount();
  return 0;
}

void CUpdateTransacation::EndConnectionWithoutMemory() {
  // What one packet asked for cannot be had: that connection ends, the site goes on.
  CBlockingSocket::FreePacketMem(&receivedPacket);
  if (connSocket.m_hSocket != INVALID_SOCKET) {
    connSocket.Close();
    OnClose(0, 0);
  }
}

void CUpdateTransacation::ReceivePacket() {
  CBlockingSocket::FreePacketMem(&receivedPacket);
  // A package file goes to its file as it arrives rather than into memory first, so
  // receiving and writing overlap and a file never has to fit in memory.
  std::unique_ptr<ReceivedFile> incoming;
  std::unique_ptr<ReceivedFileSink> sink;
  const long code = connSocket.FetchStreaming(
      &receivedPacket,
      [this, &incoming, &sink, receipt = &Receipt()](const Network_Packet& packet) -> CBlockingSocket::DataSink* {
        // During an install the download folder is the running setup's: nothing is
        // written into it.
        if (delivered->installing()) {
          return nullptr;
        }
        // A long piece comes into memory of its own, to be checked aside.
        if (packet.type == kPacketPiece) {
          return siteExtension ? PieceFiles().landing(packet) : nullptr;
        }
        if (packet.type != kPacketFile) {
          return nullptr;
        }
        incoming = std::make_unique<ReceivedFile>(downloadFolder, receipt);
        incoming->open(packet);
        sink = std::make_unique<ReceivedFileSink>(*incoming);
        return sink.get();
      });
  if (code != kOk) {
    if (incoming) {
      incoming->discard();
      delivered->fileFailed(incoming->name());
    }
    if (code == kBadHeader && connSocket.m_hSocket != INVALID_SOCKET) {
      // The stream has lost its packet boundaries (a short header or a refused
      // length): nothing more can be read from it, so the connection ends here.
      connSocket.Close();
      OnClose(0, 0);
    }
    return;
  }
  // From here the site is at work on the packet, not waiting for the console.
  struct InHand {
    int& count;
    explicit InHand(int& c) : count(c) { ++count; }
    InHand(const InHand&) = delete;
    InHand& operator=(const InHand&) = delete;
    ~InHand() { --count; }
  } inHand(packetsInHand);
  // Whatever comes after a piece is answered after it, as it would have been had the
  // piece been checked on its arrival.
  if (receivedPacket.type != kPacketPiece) {
    SettlePieces(true);
  }
  switch (receivedPacket.type) {
    case kPacketVersionRequest:
      SendSiteVersion();
      break;
    case kPacketVersionReply:
      ProcessVersionInfo(&receivedPacket);
      break;
    case kPacketFile:
      if (incoming) {
        FinishPackageStream(*incoming);
      } else {
        ProcessPackageStream(&receivedPacket);
      }
      break;
    case kPacketFileAck:
      PackUpdateStart(&receivedPacket);
      break;
    case kPacketSetupRequest:
      BeginUpdate(&receivedPacket);
      break;
    case kPacketUnused:
      break;
    case kPacketBusy:
      if (commWnd != nullptr) {
        commWnd->SendMessage(kMsgSiteBusy, 0, 0);
      }
      break;
    case kPacketTransactionBegin:
      ReplyToTransBeginAck();
      break;
    case kPacketTransactionAck:
      ProcessBeginTransAck(&receivedPacket);
      break;
    case kPacketSessionEnd:
      PackageSessionEnd(&receivedPacket);
      break;
    case kPacketSessionEndAck:
      PackageSessionEndAck(&receivedPacket);
      break;
    case kPacketUpdateDone:
      ProcessUpdateDoneState(&receivedPacket);
      break;
    default:
      if (HandleExtensionPacket()) {
        break;
      }
      if (receivedPacket.type >= kStateFirst && receivedPacket.type <= kStateLast) {
        NotifyUpdateState(receivedPacket.type);
      } else {
        CBlockingSocket::FreePacketMem(&receivedPacket);
      }
      break;
  }
}

long CUpdateTransacation::OnClose(UINT wParam, long) {
  if (wParam == 0) {
    StopIdleWatch();
  }
  connected = FALSE;
  connSocket.Close();
  // Before the host hears of it: by then the session has left nothing behind.
  EndSiteSession();
  if (wParam == 0) {
    if (commWnd != nullptr && !clientDisconnected) {
      commWnd->SendMessage(kMsgPeerClosed, 0, 0);
    } else if (siteWnd != nullptr) {
      siteWnd->SendMessage(kMsgPeerClosed, 0, 0);
      peerAddress.Empty();
      peerPort = 0;
    }
  }
  UnLockConnect();
  return 0;
}
