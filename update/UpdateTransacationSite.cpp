// The site's side of the conversation: it accepts one allowed console at a time,
// reports its installed version, writes the received files into the download
// folder, and installs the package when the console asks for it.

#include "update/UpdateTransacation.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "install/DeliveredPackage.h"
#include "install/InstallSequence.h"
#include "install/UpdateJournal.h"
#include "install/UpdateRecovery.h"
#include "package/BackupFolders.h"
#include "package/HealthCheck.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/FolderSync.h"
#include "platform/process/CrashPoint.h"
#include "platform/process/Process.h"
#include "platform/process/ProcessGroup.h"
#include "platform/process/ProcessMark.h"
#include "platform/registry/RegistryText.h"
#include "platform/sync/Clock.h"
#include "platform/sync/Wait.h"
#include "platform/window/Pump.h"
#include "protocol/InfoKeys.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "update/ReceivedFile.h"
#include "update/ResumeStore.h"
#include "update/SitePackageCache.h"
#include "update/WaitingConsole.h"
#include "update/SiteSettings.h"

using namespace brisvane;

namespace {

void deleteDownloadFolder() {
  CPackageManager download;
  download.SetPackage(kDownloadFolder, 0);
  download.DeletePackageFiles();
}

std::optional<CString> installedVersionText() {
  const auto version =
      platform::readRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, kVersionValue, {.access = KEY_ALL_ACCESS});
  return version.text ? std::optional<CString>(CString(*version.text)) : std::nullopt;
}

// The wait for the application's end, cut short by a stop request (WM_QUIT, left
// posted): the site gives the update up there, before anything is changed.
bool waitForProcessEnd(HANDLE process, DWORD limit) {
  platform::QueueWaitOptions options;
  options.dispatch = platform::Dispatch::SentOnly;
  options.handles = std::span<const HANDLE>(&process, 1);
  options.done = [] {
    MSG quit;
    return PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
  };
  return platform::waitOnQueue(platform::deadlineAfter(limit), options).kind == platform::QueueWaitEnd::Kind::Object;
}

}  // namespace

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
  if (SiteSettings::loadAllowedConsoles().allows(std::string_view(peerAddress))) {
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
  retiredConsoles.clear();
  ReleaseFinishedConsole();
  // While a package is being installed no console is served: its transaction would
  // empty the download folder under the running setup.
  if (connectLocked || delivered->installing()) {
    if (HoldNewcomer()) {
      return 0;  // it may be the same push, back after a break
    }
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
  delivered->openSession();
  if (siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgConnect, 0, 0);
  }
  LockConnect();
  StartIdleWatch();
  return 0;
}

void CUpdateTransacation::FillVersionReply(CParse& reply) {
  // Opened with every right, as the site always has: where the registry cannot be
  // written, the version reads as "NOT".
  const auto version =
      platform::readRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, kVersionValue, {.access = KEY_ALL_ACCESS});
  reply.SetProperty(kInfoVersion, CString(version.text.value_or(kNoVersion)));
  OfferExtension(reply);
}

long CUpdateTransacation::SendSiteVersion() {
  CParse info;
  FillVersionReply(info);
  return SendInfoPacket(kPacketVersionReply, info);
}

long CUpdateTransacation::ProcessPackageStream(Network_Packet* packet) {
  if (delivered->installing()) {
    return kWriteFailed;  // the download folder is the running setup's
  }
  ReceivedFile file(downloadFolder, &Receipt());
  file.open(*packet);
  if (packet->dataLength > 0 && packet->data != nullptr) {
    file.write(packet->data, packet->dataLength);
  }
  return FinishPackageStream(file);
}

long CUpdateTransacation::FinishPackageStream(ReceivedFile& file) {
  const long code = file.finish();
  if (code != kOk) {
    // No acknowledgement, and nothing of the file stays to be installed.
    if (code != kReceiveFailed) {
      DeleteFileA(CString(kDownloadFolder) + file.name());
    }
    delivered->fileFailed(file.name());
    return code;
  }
  delivered->fileWritten(file.name());
  return AcknowledgeFile(file.name());
}

long CUpdateTransacation::PackageSessionEnd(Network_Packet*) {
  if (delivered->installing()) {
    return kOk;
  }
  if (DeferSessionEnd()) {
    return kOk;  // answered once the missing pieces are in
  }
  FailUnsettledFiles();
  if (!StoredPackageIsWhole()) {
    delivered->packageEnded();
    return SendControlPacket(kPacketSessionEndAck);
  }
  // The files went into the folder held since the first of them: one moved away
  // and replaced (by a link, say) since then is not the package that arrived.
  if (downloadFolder && !downloadFolder->isAt(kDownloadFolder)) {
    delivered->fileFailed(kDownloadFolder);
  }
  delivered->packageEnded();
  return SendControlPacket(kPacketSessionEndAck);
}

long CUpdateTransacation::ReplyToTransBeginAck() {
  if (delivered->installing()) {
    return kOk;
  }
  const SiteSettings settings = SiteSettings::load();
  // What a transaction begun again had received is kept for its package alone.
  KeepBrokenPiece();
  KeepUnfinishedTransfer();
  EndPieceTransfer();
  resumeStore = std::make_unique<ResumeStore>(ResumeStore::Limits{settings.resumeBytes(), settings.resumeAge()});
  // Whatever an earlier session left (a stray FAIL, a file cut short) must not join
  // this package.
  deleteDownloadFolder();
  downloadFolder.reset();
  delivered->beginTransaction();
  Receipt().clear();
  Receipt().trust(settings.trustedKeys());
  return SendTransactionAck();
}

void CUpdateTransacation::EndSiteSession() {
  if (!delivered->sessionOpen()) {
    return;
  }
  KeepBrokenPiece();
  KeepUnfinishedTransfer();
  EndPieceTransfer();
  if (!delivered->installing()) {
    deleteDownloadFolder();  // a session that installed nothing leaves nothing behind but its store
  }
  downloadFolder.reset();
  delivered->closeSession();
}

void CUpdateTransacation::RecoverUnfinishedUpdate() {
  const RecoveryOutcome outcome = recoverUnfinishedUpdate();
  deleteDownloadFolder();  // what a session killed in its transfer left
  tidyPackageCache();
  if (outcome.what != Recovery::Nothing && siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgUpdateRecovered, static_cast<WPARAM>(outcome.what), outcome.code);
  }
}

long CUpdateTransacation::RefuseSetupRequest() {
  CString file;
  const SetupRefusal refusal = delivered->askSetup(file);
  if (refusal == SetupRefusal::None) {
    return kOk;
  }
  // A repeated request is not answered: this session's outcome is reported already
  // or still to come, and deleting the download folder could reach a running setup.
  if (refusal != SetupRefusal::Repeated) {
    SendState(kStateSetupFailed);
    deleteDownloadFolder();
  }
  if (siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgSetupRefused, static_cast<WPARAM>(refusal),
                         reinterpret_cast<LPARAM>(static_cast<const char*>(file)));
  }
  return kSetupFailed;
}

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
  const bool ended = waitForProcessEnd(process, spent < applicationWaitLimit ? applicationWaitLimit - spent : 0);
  CloseHandle(process);
  return ended ? kOk : kApplicationWaitFailed;
}

long CUpdateTransacation::BeginUpdate(Network_Packet*) {
  if (const long refused = RefuseSetupRequest(); refused != kOk) {
    return refused;
  }
  CPackageManager download;
  download.SetPackage(kDownloadFolder, 0);
  if (const long refused = RefuseUnverifiedPackage(download); refused != kOk) {
    return refused;
  }
  UpdateRecord record;
  const InstallSteps steps{
      .readApplicationTitle = &CUpdateTransacation::ReadApplicationTitle,
      .closeApplication = [this](const CString& title) { return WaitForApplication(title); },
      .installedFolder = [this](CString& folder) { return TellFailure(CPackageManager::GetInstalledPackPath(folder)); },
      .recordBegin =
          [&record](const CString& folder) {
            // While an earlier update's product cannot be restored, its backup is the
            // only good one: no other update may replace it.
            if (recoverUnfinishedUpdate().what == Recovery::RestoreFailed) {
              return kBackupFailed;
            }
            record = {folder, installedVersionText(), platform::markStartedPrograms()};
            return UpdateJournal::begin(record);
          },
      .backUp =
          [this](const CString& folder) {
            return TellFailure(CPackageManager::BackupToOrg(folder, kBackupFolder, 0));
          },
      .recordSetup = &UpdateJournal::setupBegins,
      .recordEnd = &UpdateJournal::end,
      .runSetup =
          [this, &download, &record] {
            long code = download.RunUpdate([](HANDLE setup) {
              // Nothing of the setup runs until the journal names it: after a crash
              // here it ends unrun, and after one later the next start ends it.
              platform::crashPoint("setup-started");
              const auto program = platform::recordProcessGroup(setup);
              if (!program || UpdateJournal::setupStarted(*program) != kOk) return false;
              platform::crashPoint("setup-recorded");
              return true;
            });
            if (code != kOk) return TellFailure(code, download.GetSetupReport());
            // What setup installed is on the disk before the journal lets it stand
            // and before 214 says so; one that cannot be is undone like a failure.
            if (!platform::syncTree(record.product) || !platform::syncParentFolder(record.product)) {
              return TellFailure(kSetupFailed, "the installed product cannot be written to the disk");
            }
            return code;
          },
      .checkHealth = [this, &download] { return CheckHealth(download); },
      .keepPackage = [] { (void)keepInstalledPackage(); },
      .restoreBackup =
          [this, &record] {
            const long code = restoreBackupInto(record.product);
            if (code == kOk) {
              restoreInstalledVersion(record.version);
            }
            return TellFailure(code);
          },
      .deleteDownload = [&download] { download.DeletePackageFiles(); },
      .report =
          [this](int state) {
            SendState(state);
            // The site's log tells every stage too, in the same numbers.
            if (siteWnd != nullptr) {
              siteWnd->SendMessage(static_cast<UINT>(state) + kMsgUpdateStateOffset, 0, 0);
            }
          },
      .tellSite =
          [this](UINT message) {
            if (siteWnd != nullptr) {
              siteWnd->SendMessage(message, 0, 0);
            }
          },
  };
  delivered->setInstalling(true);
  const long code = runInstall(steps);
  delivered->setInstalling(false);
  return code;
}

long CUpdateTransacation::CheckHealth(const CPackageManager& download) {
  const HealthCheckOutcome outcome = runHealthCheck(download.GetSelectedDirPath(), healthWaitLimit);
  if (outcome.kind == HealthCheckOutcome::Kind::NoProgram) return kOk;
  const bool passed = outcome.kind == HealthCheckOutcome::Kind::Passed;
  if (siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgHealthChecked, passed ? 1 : 0,
                         reinterpret_cast<LPARAM>(static_cast<const char*>(outcome.words)));
  }
  return passed ? kOk : kSetupFailed;
}

long CUpdateTransacation::TellFailure(long code, const CString& reason) {
  if (code != kOk && siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgStepFailed, static_cast<WPARAM>(code),
                         reason.IsEmpty() ? 0 : reinterpret_cast<LPARAM>(static_cast<const char*>(reason)));
  }
  return code;
}

long CUpdateTransacation::UpdateStateSend(int failed) {
  CParse info;
  info.SetProperty(kInfoResult, failed ? kResultFailed : kResultSucceeded);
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
