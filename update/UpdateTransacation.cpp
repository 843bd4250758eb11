// The session object itself: its lifetime, its host windows and flags, the ends of
// its connection, and the site's settings beside the constants they use.

#include "update/UpdateTransacation.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "install/DeliveredPackage.h"
#include "platform/fs/File.h"
#include "platform/window/Exception.h"
#include "signing/PackageReceipt.h"
#include "signing/SentFilesCheck.h"
#include "update/DeltaReceiver.h"
#include "update/DeltaSender.h"
#include "update/PieceReceiver.h"
#include "update/PieceSender.h"
#include "update/PushProgress.h"
#include "update/ResumeStore.h"
#include "update/WaitingConsole.h"
#include "update/SiteSettings.h"

using namespace brisvane;

namespace {

constexpr DWORD kDefaultApplicationWait = 60000;

// The whole setting has to be a decimal number below INFINITE: "5000" gives 5000 ms, while "5s"
// stops the conversion at the s and gives the default. INFINITE itself is refused because the wait
// for the application must have an end.
DWORD applicationWaitFromEnvironment() {
  const char* setting = std::getenv("BRISVANE_APP_WAIT_MS");
  if (setting == nullptr || *setting == '\0') {
    return kDefaultApplicationWait;
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(setting, &end, 10);
  return (end != nullptr && *end == '\0' && value < INFINITE) ? static_cast<DWORD>(value) : kDefaultApplicationWait;
}

}  // namespace

CUpdateTransacation::CUpdateTransacation()
    : applicationWaitLimit(applicationWaitFromEnvironment()),
      idleLimit(kDefaultIdleLimitSeconds * 1000),
      delivered(std::make_unique<DeliveredPackage>()),
      pushProgress(std::make_unique<PushProgress>()) {
  CBlockingSocket::InitPacket(&receivedPacket);
  CBlockingSocket::InitPacket(&sendPacket);
  listenSocket.SetMsgWnd(this);
  if (!CreateEx(0, AfxRegisterWndClass(0), "Update manager", 0, 0, 0, 0, 0, nullptr, nullptr)) {
    AfxThrowResourceException();
  }
}

CUpdateTransacation::~CUpdateTransacation() {
  // The sockets go before the window: no notification may reach a half-destroyed session.
  connSocket.Close();
  listenSocket.Close();
  CBlockingSocket::FreePacketMem(&receivedPacket);
  CBlockingSocket::FreePacketMem(&sendPacket);
  DestroyWindow();
}

void* CUpdateTransacation::ThreadProc(void*) { return nullptr; }

void CUpdateTransacation::SetCommWnd(CWnd* wnd) { commWnd = wnd; }

void CUpdateTransacation::SetSiteWnd(CWnd* wnd) {
  if (wnd != nullptr) {
    siteWnd = wnd;
  }
}

void CUpdateTransacation::SetHWnd(HWND owner) { promptOwner = owner; }

// The pointer is kept and never deleted here, so the package must outlive the conversation: it is
// read again when the version reply and the transaction acknowledgement arrive. A refused package
// leaves an earlier accepted one in place.
long CUpdateTransacation::SetPackageManager(CPackageManager* package) {
  if (package == nullptr || !package->IsRightPackage()) {
    return kPackageNotChecked;
  }
  packageManager = package;
  return kOk;
}

int CUpdateTransacation::IsSetPackageManager() { return packageManager != nullptr ? 1 : 0; }

int CUpdateTransacation::IsConnected() { return connected; }

int CUpdateTransacation::GetSendedBytes() { return connSocket.GetSendBytes(); }

unsigned long long CUpdateTransacation::GetFileSentBytes() {
  return fileBytesBefore + static_cast<unsigned long long>(std::max(0, connSocket.GetSendBytes()));
}

CString CUpdateTransacation::GetCurrentFileName() const { return currentFileName; }

int CUpdateTransacation::GetCurrentPacketBytes() const { return currentPacketBytes; }

CString CUpdateTransacation::GetPeerAddress() const { return peerAddress; }

UINT CUpdateTransacation::GetPeerPort() const { return peerPort; }

// The flag has two effects: OnAccept turns further consoles away while it is set, and
// CancelNetOperation acts only while it is set. OnAccept sets it for a site; ConnectTo leaves it
// alone, so a console's host sets it itself.
void CUpdateTransacation::LockConnect() { connectLocked = TRUE; }

void CUpdateTransacation::UnLockConnect() { connectLocked = FALSE; }

void CUpdateTransacation::CancelNetOperation() {
  if (connectLocked) {
    connSocket.CancelBlockingCall();
    connSocket.CancelPacedWait();
  }
}

void CUpdateTransacation::SetSendPacer(std::shared_ptr<SendPacer> pacer) { connSocket.SetSendPacer(std::move(pacer)); }

void CUpdateTransacation::WatchLink(bool watch) {
  // A connect gives up after 7 s of unanswered openings (at 0, 1 and 3 s), and a
  // link silent for 20 s is dead: probes after 10 s of quiet, 5 s apart, two of them
  // unanswered, while the console waits for an answer; data unacknowledged that long
  // while it sends (a slow or lossy link acknowledges within a few round trips; a
  // site at its install still answers the probes). That is far below the site's own
  // keep-alive, so the site still holds the session and the next try takes it over.
  connSocket.WatchLink(watch ? std::optional<CBlockingSocket::LinkWatch>(CBlockingSocket::LinkWatch{
                                   2, platform::KeepAlive{std::chrono::seconds(10), std::chrono::seconds(5), 2}})
                             : std::nullopt);
}

void CUpdateTransacation::DisconnectToClient() {
  UnLockConnect();
  clientDisconnected = TRUE;
  connSocket.Close();
  EndSiteSession();
}

void CUpdateTransacation::NetShutDown() {
  UnLockConnect();
  listenSocket.Close();
  connSocket.Close();
  EndSiteSession();
}

void CUpdateTransacation::SetApplicationWaitLimit(DWORD milliseconds) { applicationWaitLimit = milliseconds; }

void CUpdateTransacation::SetHealthWaitLimit(DWORD milliseconds) { healthWaitLimit = milliseconds; }

void CUpdateTransacation::SetFirstInstall(bool allow) { firstInstall = allow; }

long CUpdateTransacation::VerifyPackage() { return kOk; }

long CUpdateTransacation::FileTransfer(CString) { return kOk; }

// --- The site's settings ----------------------------------------------------------

long CUpdateTransacation::BeginListen(int) {
  RecoverUnfinishedUpdate();
  const SiteSettings settings = SiteSettings::load();
  if (!settings.storedPort()) {
    (void)SiteSettings::store({.port = kDefaultPort});
  }
  if (const auto seconds = settings.idleLimitSeconds()) {
    idleLimit = static_cast<DWORD>(*seconds) * 1000;
  }
  const long code = listenSocket.BeginListen(settings.port());
  if (code == kOk) {
    // A backlog of 5 fills within microseconds when probes connect and close in a
    // burst, and every connection beyond it waits a second for its retry: the site
    // keeps as many waiting as the system allows instead.
    (void)listen(listenSocket.m_hSocket, SOMAXCONN);
  }
  return code;
}

long CUpdateTransacation::ReadApplicationTitle(CString& title) {
  CString installed;
  CString identityPath;
  if (CPackageManager::GetInstalledPackPath(installed) == kOk) {
    identityPath = installed + kIdentityFile;
  }
  CFile identity;
  if (identityPath.IsEmpty() || !identity.Open(identityPath, CFile::modeRead | CFile::shareDenyNone)) {
    return kNoSuchFile;
  }
  try {
    const ULONGLONG length = identity.GetLength();
    // The whole file is the title; a file far larger than any title is not read whole.
    constexpr ULONGLONG kMaxTitle = 1 << 20;
    const UINT wanted = static_cast<UINT>(length < kMaxTitle ? length : kMaxTitle);
    char* buffer = title.GetBuffer(static_cast<int>(wanted));
    const UINT got = identity.Read(buffer, wanted);
    title.ReleaseBuffer(static_cast<int>(got));
  } catch (const CFileException&) {
    title.Empty();
  }
  identity.Abort();
  return title.IsEmpty() ? kEmptyFile : kOk;
}
