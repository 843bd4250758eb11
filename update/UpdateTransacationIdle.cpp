// The site's watch over the console it serves: a console that sends nothing for
// longer than the idle limit while the site waits for it is dropped, a host that
// vanished is found out by keep-alive probes, and a console whose connection has
// already ended never makes the next one look busy.

#include "update/UpdateTransacation.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "common/Configuration.h"
#include "platform/net/ConnectionHealth.h"
#include "platform/sync/Clock.h"
#include "protocol/UpdateMessages.h"

using namespace brisvane;

namespace {

// A vanished host is found out within about a minute, long before the idle limit.
constexpr platform::KeepAlive kConsoleKeepAlive{std::chrono::seconds(30), std::chrono::seconds(10), 3};

// Often enough that a console is dropped soon after its limit, seldom enough to
// cost nothing: a quarter of the limit, between 50 ms and a second.
UINT checkPeriod(DWORD limit) { return std::clamp<UINT>(limit / 4, 50, 1000); }

}  // namespace

void CUpdateTransacation::SetIdleLimit(DWORD milliseconds) { idleLimit = milliseconds; }

DWORD CUpdateTransacation::GetIdleLimit() const { return idleLimit; }

void CUpdateTransacation::StartIdleWatch() {
  (void)platform::setKeepAlive(connSocket.m_hSocket, kConsoleKeepAlive);
  waitingSince = GetTickCount();
  SetTimer(kIdleTimer, checkPeriod(idleLimit));
}

void CUpdateTransacation::StopIdleWatch() { KillTimer(kIdleTimer); }

void CUpdateTransacation::CheckIdleConsole() {
  if (!connectLocked || connSocket.m_hSocket == INVALID_SOCKET) {
    StopIdleWatch();
    return;
  }
  if (packetsInHand > 0) {
    return;  // the site is at work on the console's request
  }
  DWORD idle = GetTickCount() - waitingSince;
  // Inside a packet's read the wait began when its first bytes came; the bytes
  // still coming are the kernel's to count.
  if (const auto quiet = platform::sincePeerLastSent(connSocket.m_hSocket)) {
    idle = std::min<DWORD>(idle, static_cast<DWORD>(quiet->count()));
  }
  if (idle < idleLimit) {
    return;
  }
  StopIdleWatch();
  if (siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgConsoleIdle, idleLimit / 1000,
                         reinterpret_cast<LPARAM>(static_cast<const char*>(peerAddress)));
  }
  if (connSocket.IsBlocking()) {
    // The read under way fails and ends the connection the usual way.
    connSocket.CancelBlockingCall();
    return;
  }
  connSocket.Close();
  OnClose(0, 0);
}

void CUpdateTransacation::ReleaseFinishedConsole() {
  // Not while the site is at work on that console's request (an install): the next
  // console must then wait its turn, not take over the conversation under way.
  if (connectLocked && packetsInHand == 0 && !connSocket.IsBlocking() &&
      (connSocket.m_hSocket == INVALID_SOCKET || platform::peerHasFinished(connSocket.m_hSocket))) {
    connSocket.Close();
    OnClose(0, 0);
  }
}
