// The site's takeover of a half-open session: a console that connects while the
// site serves another is held (WaitingConsole) until it names its package; one
// that pushes the same package as the session under way (a console restarted, or
// reconnecting after a break the site has not noticed yet) takes the session over
// at once, and the old connection ends without another byte of it being read. Any
// other console is turned away as busy, as it always was.

#include "update/UpdateTransacation.h"

#include <unistd.h>

#include <string_view>

#include "install/DeliveredPackage.h"
#include "protocol/Extension.h"
#include "protocol/UpdateMessages.h"
#include "update/PacketInfo.h"
#include "update/PieceList.h"
#include "update/SiteSettings.h"
#include "update/WaitingConsole.h"

using namespace brisvane;

namespace {

// How often a takeover decided inside a blocking call of the old session looks
// whether that call has returned.
constexpr UINT kTakeOverCheckMs = 10;

}  // namespace

bool CUpdateTransacation::HoldNewcomer() {
  // Only a session that named its package can be taken over, and one newcomer is
  // held at a time.
  if (!siteManifest || waitingConsole || delivered->installing()) {
    return false;
  }
  waitingConsole = std::make_unique<WaitingConsole>(WaitingConsole::Callbacks{
      .versionReply =
          [this](CParse& reply) {
            FillVersionReply(reply);
            reply.SetProperty(kInfoBusy, "1");
          },
      .opened = [this](WaitingConsole& console) { NewcomerOpened(console); },
      .ended = [this](WaitingConsole& console) { RetireNewcomer(console, true); },
  });
  WaitingConsole& console = *waitingConsole;
  if (!console.accept(listenSocket)) {
    retiredConsoles.push_back(std::move(waitingConsole));
    return true;
  }
  if (!SiteSettings::loadAllowedConsoles().allows(std::string_view(console.address()))) {
    console.refuse();
  }
  return true;
}

void CUpdateTransacation::RetireNewcomer(WaitingConsole& console, bool refused) {
  if (waitingConsole.get() != &console) {
    return;
  }
  KillTimer(kTakeOverTimer);
  takeOverDue = false;
  if (refused && siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgConsoleBusy, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(console.address())));
  }
  // Destroyed later, outside its own handlers.
  retiredConsoles.push_back(std::move(waitingConsole));
}

void CUpdateTransacation::NewcomerOpened(WaitingConsole& console) {
  CParse info;
  info.Decode(packetInfoText(console.opening()));
  const bool samePackage = connectLocked && !delivered->installing() && siteManifest &&
                           speaksExtension(info) && manifestProperty(info) == siteManifest;
  // The session it waited on may have ended meanwhile: it is then served as any.
  const bool siteFree = !connectLocked && !delivered->installing();
  if (!samePackage && !siteFree) {
    console.refuse();
    return;
  }
  takeOverDue = true;
  newcomerTakesOver = samePackage;
  // The old session may be inside a read of a piece that will never come whole:
  // the read is broken off, and the takeover waits until it has returned.
  if (connSocket.IsBlocking()) {
    connSocket.CancelBlockingCall();
  }
  SetTimer(kTakeOverTimer, kTakeOverCheckMs);
}

void CUpdateTransacation::CheckTakeOver() {
  if (!takeOverDue || !waitingConsole) {
    KillTimer(kTakeOverTimer);
    return;
  }
  if (delivered->installing()) {
    waitingConsole->refuse();
    return;
  }
  if (connSocket.IsBlocking() || packetsInHand > 0) {
    connSocket.CancelBlockingCall();
    return;
  }
  KillTimer(kTakeOverTimer);
  takeOverDue = false;
  std::unique_ptr<WaitingConsole> console = std::move(waitingConsole);
  if (newcomerTakesOver && siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgConsoleTookOver, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(console->address())));
  }
  // The old connection ends unread: nothing of the dead session counts any more,
  // but the pieces it had put in the store, which are checked again.
  if (connectLocked) {
    StopIdleWatch();
    connSocket.Close();
    OnClose(0, 0);
  }
  CBlockingSocket::FreePacketMem(&receivedPacket);
  receivedPacket = console->opening();
  CBlockingSocket::InitPacket(&console->opening());
  const SOCKET socket = console->release();
  const CString address = console->address();
  retiredConsoles.push_back(std::move(console));
  if (!connSocket.Attach(socket)) {
    ::close(static_cast<int>(socket));
    return;
  }
  connSocket.SetMsgWnd(this);
  peerAddress = address;
  CString ignored;
  connSocket.GetPeerName(ignored, peerPort);
  delivered->openSession();
  if (siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgConnect, 0, 0);
  }
  LockConnect();
  StartIdleWatch();
  ++packetsInHand;
  ReplyToTransBeginAck();
  --packetsInHand;
}
