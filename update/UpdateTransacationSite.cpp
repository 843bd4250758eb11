// The site's side of the conversation: it accepts one allowed console at a time,
// reports its installed version, writes the received files into the download
// folder, and installs the package when the console asks for it.

#include "update/UpdateTransacation.h"

#include <string_view>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryText.h"
#include "platform/sync/Clock.h"
#include "platform/sync/Wait.h"
#include "update/ConsoleAllowList.h"
#include "update/InstallSequence.h"
#include "update/ReceivedFile.h"
#include "update/UpdateMessages.h"
#include "update/UpdatePackets.h"

using namespace brisvane;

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
  ReleaseFinishedConsole();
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
  StartIdleWatch();
  return 0;
}

long CUpdateTransacation::SendSiteVersion() {
  // Opened with every right, as the site always has: where the registry cannot be
  // written, the version reads as "NOT".
  const auto version =
      platform::readRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, kVersionValue, {.access = KEY_ALL_ACCESS});
  CParse info;
  info.SetProperty("VERSION", CString(version.text.value_or("NOT")));
  return SendInfoPacket(kPacketVersionReply, info);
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

long CUpdateTransacation::ReplyToTransBeginAck() { return SendControlPacket(kPacketTransactionAck); }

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
  const InstallSteps steps{
      .readApplicationTitle = &CUpdateTransacation::ReadApplicationTitle,
      .closeApplication = [this](const CString& title) { return WaitForApplication(title); },
      .installedFolder = &CPackageManager::GetInstalledPackPath,
      .backUp = [](const CString& folder) { return CPackageManager::BackupToOrg(folder, kBackupFolder, 0); },
      .runSetup = [&download] { return download.RunUpdate(); },
      .restoreBackup = &CPackageManager::RestoreToBackup,
      .deleteDownload = [&download] { download.DeletePackageFiles(); },
      .report = [this](int state) { SendState(state); },
      .tellSite =
          [this](UINT message) {
            if (siteWnd != nullptr) {
              siteWnd->SendMessage(message, 0, 0);
            }
          },
  };
  return runInstall(steps);
}

long CUpdateTransacation::UpdateStateSend(int failed) {
  CParse info;
  info.SetProperty("RESULT", failed ? "FAIL" : "SUC");
  const long code = FillInfoPacket(kPacketUpdateDone, info);
  if (code != kOk) {
    return code;
  }
  // Only a failure brings the old product back; a success keeps what setup installed.
  if (failed) {
    CPackageManager::RestoreToBackup();
  }
  return connSocket.SendData(&sendPacket);
}
