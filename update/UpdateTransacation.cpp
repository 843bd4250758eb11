#include "update/UpdateTransacation.h"

#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "common/SocketMessages.h"
#include "platform/controls/MessageBox.h"
#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/Io.h"
#include "platform/process/Process.h"
#include "platform/sync/Clock.h"
#include "platform/sync/Wait.h"
#include "platform/window/Exception.h"
#include "update/PacketInfo.h"
#include "update/ConsoleAllowList.h"
#include "update/ReceivedFile.h"
#include "update/UpdateMessages.h"
#include "update/UpdatePackets.h"

using namespace brisvane;

namespace {

constexpr DWORD kDefaultApplicationWait = 60000;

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

CUpdateTransacation::CUpdateTransacation() : applicationWaitLimit(applicationWaitFromEnvironment()) {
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

const MessageMap* CUpdateTransacation::GetThisMessageMap() {
  static constexpr MessageMapEntry entries[] = {
      msgmap::onTimer<&CUpdateTransacation::OnTimer>(),
      msgmap::onMessage<&CUpdateTransacation::OnReceive>(kMsgSocketReceive),
      msgmap::onMessage<&CUpdateTransacation::OnClose>(kMsgSocketClose),
      msgmap::onMessage<&CUpdateTransacation::OnAccept>(kMsgSocketAccept),
  };
  static const MessageMap map{&CWnd::GetThisMessageMap, entries};
  return &map;
}

const MessageMap* CUpdateTransacation::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CUpdateTransacation::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }

void CUpdateTransacation::OnTimer(UINT id) { CWnd::OnTimer(id); }

void* CUpdateTransacation::ThreadProc(void*) { return nullptr; }

void CUpdateTransacation::SetCommWnd(CWnd* wnd) { commWnd = wnd; }

void CUpdateTransacation::SetSiteWnd(CWnd* wnd) {
  if (wnd != nullptr) {
    siteWnd = wnd;
  }
}

void CUpdateTransacation::SetHWnd(HWND owner) { promptOwner = owner; }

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

CString CUpdateTransacation::GetCurrentFileName() const { return currentFileName; }

int CUpdateTransacation::GetCurrentPacketBytes() const { return currentPacketBytes; }

CString CUpdateTransacation::GetPeerAddress() const { return peerAddress; }

UINT CUpdateTransacation::GetPeerPort() const { return peerPort; }

void CUpdateTransacation::LockConnect() { connectLocked = TRUE; }

void CUpdateTransacation::UnLockConnect() { connectLocked = FALSE; }

void CUpdateTransacation::CancelNetOperation() {
  if (connectLocked) {
    connSocket.CancelBlockingCall();
  }
}

void CUpdateTransacation::DisconnectToClient() {
  UnLockConnect();
  clientDisconnected = TRUE;
  connSocket.Close();
}

void CUpdateTransacation::NetShutDown() {
  UnLockConnect();
  listenSocket.Close();
  connSocket.Close();
}

void CUpdateTransacation::SetApplicationWaitLimit(DWORD milliseconds) { applicationWaitLimit = milliseconds; }

long CUpdateTransacation::VerifyPackage() { return kOk; }

long CUpdateTransacation::FileTransfer(CString) { return kOk; }

// --- Registry ---------------------------------------------------------------------

CString CUpdateTransacation::GetRegValueString(HKEY root, CString subKey, CString valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return CString();
  }
  char buffer[255] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  const LONG result = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) {
    return CString();
  }
  // The value's own terminator is not relied on.
  return CString(buffer, static_cast<int>(strnlen(buffer, size < sizeof buffer ? size : sizeof buffer)));
}

void CUpdateTransacation::SetRegValueString(HKEY root, CString subKey, CString valueName, CString value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
      return;
    }
  }
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(static_cast<const char*>(value)),
                 static_cast<DWORD>(value.GetLength() + 1));
  RegCloseKey(key);
}

// --- Packets ----------------------------------------------------------------------

long CUpdateTransacation::GenerateNotAcceptableResPacket(Network_Packet* packet) {
  CBlockingSocket::InitPacket(packet);
  return CBlockingSocket::SetPacket(packet, kPacketBusy, nullptr, 0, nullptr, 0);
}

long CUpdateTransacation::SendControlPacket(int type) {
  CBlockingSocket::FreePacketMem(&sendPacket);
  const long code = CBlockingSocket::SetPacket(&sendPacket, type, nullptr, 0, nullptr, 0);
  if (code != kOk) {
    return code;
  }
  return connSocket.SendData(&sendPacket);
}

long CUpdateTransacation::SendInfoPacket(int type, CParse& info) {
  CString text;
  info.Encode(text);
  CBlockingSocket::FreePacketMem(&sendPacket);
  const long code = CBlockingSocket::SetPacket(&sendPacket, type, const_cast<char*>(static_cast<const char*>(text)),
                                               text.GetLength() + 1, nullptr, 0);
  if (code != kOk) {
    return code;
  }
  return connSocket.SendData(&sendPacket);
}

void CUpdateTransacation::SendState(int type) {
  // A failed send is not examined: the steps go on.
  SendControlPacket(type);
}

// --- Roles ------------------------------------------------------------------------

long CUpdateTransacation::ConnectTo(CString address, int port) {
  connSocket.SetMsgWnd(this);
  const long code = connSocket.ConnectTo(address, port);
  CPackageManager::Delay(300);
  if (commWnd != nullptr && commWnd->IsWindow()) {
    if (code == kOk) {
      connected = TRUE;
      commWnd->SendMessage(kMsgConnect, 1, 0);
      RequestSiteVersion();
    } else {
      connected = FALSE;
      commWnd->SendMessage(kMsgConnect, 0, 0);
    }
  }
  return code;
}

long CUpdateTransacation::BeginListen(int) {
  int port = std::atoi(GetRegValueString(HKEY_LOCAL_MACHINE, kSiteSettingsKey, kPortValue));
  if (port < 1) {
    SetRegValueString(HKEY_LOCAL_MACHINE, kSiteSettingsKey, kPortValue, "8083");
    port = kDefaultPort;
  }
  return listenSocket.BeginListen(port);
}

bool CUpdateTransacation::AcceptAllowedConsole() {
  CString address;
  UINT port = 0;
  if (connSocket.GetPeerName(address, port)) {
    peerAddress = address;
    peerPort = port;
  } else {
    peerAddress.Empty();
    peerPort = 0;
  }
  if (ConsoleAllowList::fromRegistry().allows(std::string_view(peerAddress))) {
    return true;
  }
  // Closed before any of its packets is handled.
  connSocket.Close();
  if (siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgConsoleNotAllowed, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(peerAddress)));
  }
  peerAddress.Empty();
  peerPort = 0;
  return false;
}

long CUpdateTransacation::OnAccept(UINT, long) {
  if (connectLocked) {
    CBlockingSocket extra;
    if (listenSocket.Accept(extra)) {
      CString address;
      UINT port = 0;
      extra.GetPeerName(address, port);
      Network_Packet busy{};
      if (GenerateNotAcceptableResPacket(&busy) == kOk) {
        extra.SendData(&busy);
      }
      CBlockingSocket::FreePacketMem(&busy);
      extra.Close();
      if (siteWnd != nullptr) {
        siteWnd->SendMessage(kMsgConsoleBusy, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(address)));
      }
    }
    return 0;
  }
  connSocket.SetMsgWnd(this);
  if (!listenSocket.Accept(connSocket)) {
    return 0;
  }
  if (!AcceptAllowedConsole()) {
    return 0;
  }
  if (siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgConnect, 0, 0);
  }
  LockConnect();
  return 0;
}

long CUpdateTransacation::OnReceive(UINT, long) {
  CBlockingSocket::FreePacketMem(&receivedPacket);
  // A package file goes to its file as it arrives rather than into memory first, so
  // receiving and writing overlap and a file never has to fit in memory.
  std::unique_ptr<ReceivedFile> incoming;
  const long code = connSocket.FetchStreaming(
      &receivedPacket, [&incoming](const Network_Packet& packet) -> CBlockingSocket::DataSink {
        if (packet.type != kPacketFile) {
          return {};
        }
        incoming = std::make_unique<ReceivedFile>();
        incoming->open(packet);
        return [file = incoming.get()](const char* bytes, int count) { return file->write(bytes, count); };
      });
  if (code != kOk) {
    if (incoming) {
      incoming->discard();
    }
    if (code == kBadHeader && connSocket.m_hSocket != INVALID_SOCKET) {
      // The stream has lost its packet boundaries (a short header or a refused
      // length): nothing more can be read from it, so the connection ends here.
      connSocket.Close();
      OnClose(0, 0);
    }
    return 0;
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
      if (receivedPacket.type >= kStateFirst && receivedPacket.type <= kStateLast) {
        NotifyUpdateState(receivedPacket.type);
      } else {
        CBlockingSocket::FreePacketMem(&receivedPacket);
      }
      break;
  }
  return 0;
}

long CUpdateTransacation::OnClose(UINT wParam, long) {
  connected = FALSE;
  connSocket.Close();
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

// --- Version negotiation ----------------------------------------------------------

long CUpdateTransacation::RequestSiteVersion() {
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgVersionCheck, 0, kVersionRequested);
  }
  return SendControlPacket(kPacketVersionRequest);
}

long CUpdateTransacation::SendSiteVersion() {
  CString version = "NOT";
  HKEY key = nullptr;
  const bool opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
  if (opened) {
    char buffer[255] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExA(key, kVersionValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS) {
      version = CString(buffer, static_cast<int>(strnlen(buffer, size < sizeof buffer ? size : sizeof buffer)));
    }
  }
  CParse info;
  info.SetProperty("VERSION", version);
  const long code = SendInfoPacket(kPacketVersionReply, info);
  if (opened) {
    RegCloseKey(key);
  }
  return code;
}

long CUpdateTransacation::ProcessVersionInfo(Network_Packet* packet) {
  const CString text = packetInfoText(*packet);
  CParse info;
  CString siteVersion;
  info.Decode(text);
  if (!info.GetProperty("VERSION", siteVersion)) {
    siteVersion = text;
  }
  if (siteVersion == "NOT" || siteVersion.GetLength() < 5) {
    if (commWnd != nullptr) {
      commWnd->SendMessage(kMsgVersionCheck, 0, kVersionChecked);
    }
    return kNoSiteVersion;
  }
  if (packageManager == nullptr) {
    return kPackageNotChecked;
  }
  CPackageProfile package(*packageManager->GetPackageProfile());
  CPackageProfile site;
  CPackageManager::ParseVersion(&site, siteVersion);

  static constexpr const char* kPromptNewer = "Site has installed recently version.\nAre you update to select version?";
  static constexpr const char* kPromptNewerLast = "Site has installed recently version.\nAre you update to select Version?";
  static constexpr const char* kPromptSame = "Site has installed same version.\nAre you continue?";
  const char* prompt = nullptr;
  auto compareLastDigit = [&] {
    if (package.lastDigit < site.lastDigit) {
      prompt = kPromptNewerLast;
    } else if (package.lastDigit == site.lastDigit) {
      prompt = kPromptSame;
    }
  };
  if (package.mainNumber > site.mainNumber) {
    // a newer package: go on
  } else if (package.mainNumber < site.mainNumber) {
    prompt = kPromptNewer;
  } else if (package.isShortForm && site.isShortForm) {
    compareLastDigit();
  } else if (package.isLongForm && site.isLongForm) {
    compareLastDigit();
  }
  if (prompt != nullptr && MessageBoxA(promptOwner, prompt, "Select", MB_YESNO | MB_ICONQUESTION) == IDNO) {
    if (commWnd != nullptr) {
      commWnd->SendMessage(kMsgVersionCheck, 0, kVersionChecked);
    }
    return kUpdateDeclined;
  }
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgVersionCheck, 1, kVersionChecked);
  }
  BeginTransaction();
  return kOk;
}

// --- Package streaming ------------------------------------------------------------

long CUpdateTransacation::SendPackage(CPackageManager* package) {
  if (package == nullptr) {
    return kNoPackageFiles;
  }
  CParse paths;
  CParse names;
  if (package->GetPackFileList(&paths, 1) != kOk || package->GetPackFileList(&names, 0) != kOk) {
    return kNoPackageFiles;
  }
  auto notify = [&](WPARAM wParam, LPARAM lParam) {
    if (commWnd != nullptr) {
      commWnd->SendMessage(kMsgFileTransfer, wParam, lParam);
    }
  };
  for (long i = 0; i < paths.GetPropertyCnt(); ++i) {
    CString key;
    key.Format("%ld", i);
    CString path;
    CString name;
    paths.GetProperty(key, path);
    names.GetProperty(key, name);

    CParse info;
    info.SetProperty("FILENAME", name);
    CString text;
    info.Encode(text);
    CBlockingSocket::FreePacketMem(&sendPacket);
    CBlockingSocket::SetPacket(&sendPacket, kPacketFile, const_cast<char*>(static_cast<const char*>(text)),
                               text.GetLength() + 1, nullptr, 0);

    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
      notify(0, kFileEnded);
      return kFileNotOpened;
    }
    ULONGLONG length = 0;
    try {
      length = file.GetLength();
    } catch (const CFileException&) {
      length = 0;
    }
    file.Abort();
    if (length == 0) {
      notify(0, kFileEnded);
      return kEmptyFile;
    }
    sendPacket.dataLength = static_cast<int>(length);
    currentFileName = name;
    currentPacketBytes = static_cast<int>(12 + sendPacket.infoLength + length);
    notify(0, kFileBegins);
    const long code = connSocket.SendFile(&sendPacket, path);
    if (code != kOk) {
      notify(0, kFileEnded);
      return code;
    }
    notify(1, kFileEnded);
  }
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgAllFilesSent, 0, 0);
  }
  return SendControlPacket(kPacketSessionEnd);
}

long CUpdateTransacation::ProcessPackageStream(Network_Packet* packet) {
  ReceivedFile file;
  file.open(*packet);
  if (packet->dataLength > 0 && packet->data != nullptr) {
    file.write(packet->data, packet->dataLength);
  }
  return FinishPackageStream(file);
}

long CUpdateTransacation::FinishPackageStream(ReceivedFile& file) {
  const long code = file.finish();
  if (code != kOk) {
    return code;  // no acknowledgement
  }
  CParse ack;
  ack.SetProperty("SUCCESS", file.name());
  return SendInfoPacket(kPacketFileAck, ack);
}

long CUpdateTransacation::PackageSessionEnd(Network_Packet*) { return SendControlPacket(kPacketSessionEndAck); }

long CUpdateTransacation::PackageSessionEndAck(Network_Packet*) {
  RequestRemoteSetupExec();
  return kOk;
}

long CUpdateTransacation::PackUpdateStart(Network_Packet*) { return kOk; }

long CUpdateTransacation::ProcessPackageStreamAck(Network_Packet* packet) { return PackUpdateStart(packet); }

// --- Transaction, setup and state -------------------------------------------------

long CUpdateTransacation::BeginTransaction() { return SendControlPacket(kPacketTransactionBegin); }

long CUpdateTransacation::ReplyToTransBeginAck() { return SendControlPacket(kPacketTransactionAck); }

long CUpdateTransacation::ProcessBeginTransAck(Network_Packet*) {
  SendPackage(packageManager);
  return kOk;
}

long CUpdateTransacation::RequestRemoteSetupExec() { return SendControlPacket(kPacketSetupRequest); }

long CUpdateTransacation::WaitForApplication(const CString& title) {
  HWND window = FindWindowA(nullptr, title);
  if (window == nullptr) {
    return kOk;
  }
  // The request to close is bounded by the same limit as the wait for the end: an
  // application that no longer handles its messages must not hold the site.
  const DWORD started = GetTickCount();
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, kMsgCloseApplication, 0, 0, SMTO_NORMAL, applicationWaitLimit, &answer) &&
      ::IsWindow(window) && GetTickCount() - started >= applicationWaitLimit) {
    return kApplicationWaitFailed;
  }
  window = FindWindowA(nullptr, title);
  if (window == nullptr) {
    return kOk;
  }
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, TRUE, processId);
  if (process == nullptr) {
    // The process ended between the two looks: nothing to wait for.
    return FindWindowA(nullptr, title) == nullptr ? kOk : kApplicationWaitFailed;
  }
  const DWORD spent = GetTickCount() - started;
  const DWORD waited = WaitForSingleObject(process, spent < applicationWaitLimit ? applicationWaitLimit - spent : 0);
  CloseHandle(process);
  return waited == WAIT_OBJECT_0 ? kOk : kApplicationWaitFailed;
}

long CUpdateTransacation::BeginUpdate(Network_Packet*) {
  CPackageManager download;
  download.SetPackage(kDownloadFolder, 0);

  CString installed;
  CString identityPath;
  if (CPackageManager::GetInstalledPackPath(installed) == kOk) {
    identityPath = installed + kIdentityFile;
  }
  CFile identity;
  if (identityPath.IsEmpty() || !identity.Open(identityPath, CFile::modeRead | CFile::shareDenyNone)) {
    SendState(kStateNoIdentity);
    download.DeletePackageFiles();
    return kNoSuchFile;
  }
  CString title;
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
  if (title.IsEmpty()) {
    identity.Abort();
    SendState(kStateNoIdentity);
    download.DeletePackageFiles();
    return kEmptyFile;
  }
  identity.Abort();
  SendState(kStateClosingApplication);

  if (WaitForApplication(title) != kOk) {
    SendState(kStateApplicationWaitFailed);
    download.DeletePackageFiles();
    return kApplicationWaitFailed;
  }
  if (siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgApplicationEnded, 0, 0);
  }
  SendState(kStateApplicationEnded);
  SendState(kStateBackupBegins);

  long code = CPackageManager::GetInstalledPackPath(installed);
  if (code != kOk) {
    SendState(kStateBackupFailed);
    download.DeletePackageFiles();
    return code;
  }
  code = CPackageManager::BackupToOrg(installed, kBackupFolder, 0);
  if (code != kOk) {
    SendState(kStateBackupFailed);
    download.DeletePackageFiles();
    return code;
  }
  SendState(kStateBackupMade);
  SendState(kStateSetupBegins);

  code = download.RunUpdate();
  if (code == kOk) {
    SendState(kStateSetupSucceeded);
    if (siteWnd != nullptr) {
      siteWnd->SendMessage(kMsgSetupSucceeded, 0, 0);
    }
    download.DeletePackageFiles();
    return kOk;
  }
  if (CPackageManager::RestoreToBackup() == kRestoreFailed) {
    SendState(kStateRestoreFailed);
  }
  SendState(kStateSetupFailed);
  download.DeletePackageFiles();
  return code;
}

long CUpdateTransacation::UpdateStateSend(int failed) {
  CParse info;
  info.SetProperty("RESULT", failed ? "FAIL" : "SUC");
  CString text;
  info.Encode(text);
  CBlockingSocket::FreePacketMem(&sendPacket);
  const long code = CBlockingSocket::SetPacket(&sendPacket, kPacketUpdateDone,
                                               const_cast<char*>(static_cast<const char*>(text)), text.GetLength() + 1,
                                               nullptr, 0);
  if (code != kOk) {
    return code;
  }
  // Only a failure brings the old product back; a success keeps what setup installed.
  if (failed) {
    CPackageManager::RestoreToBackup();
  }
  return connSocket.SendData(&sendPacket);
}

long CUpdateTransacation::ProcessUpdateDoneState(Network_Packet* packet) {
  CParse info;
  CString result;
  info.Decode(packetInfoText(*packet));
  if (info.GetProperty("RESULT", result)) {
    MadeToDoneState();
  }
  return kOk;
}

void CUpdateTransacation::MadeToDoneState() {
  CBlockingSocket::FreePacketMem(&sendPacket);
  CBlockingSocket::FreePacketMem(&receivedPacket);
  if (connSocket.IsConnected()) {
    DisconnectToClient();
  }
}

void CUpdateTransacation::NotifyUpdateState(long type) {
  if (commWnd != nullptr) {
    commWnd->SendMessage(static_cast<UINT>(type + kMsgUpdateStateOffset), 0, 0);
  }
}
