// The console's side of the conversation: it connects, checks the site's version,
// opens the transaction, sends the package's files, asks for the setup and passes
// the site's reports on to its host window.

#include "update/UpdateTransacation.h"

#include <vector>

#include "common/ResultCodes.h"
#include "package/PackageFiles.h"
#include "platform/controls/MessageBox.h"
#include "platform/fs/File.h"
#include "platform/fs/FileException.h"
#include "platform/window/Pump.h"
#include "protocol/InfoKeys.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "protocol/WireLimits.h"
#include "transport/PacketStream.h"
#include "update/DeltaSender.h"
#include "update/PacketInfo.h"
#include "update/PieceSender.h"
#include "update/PushProgress.h"
#include "update/VersionPrompt.h"

using namespace brisvane;

namespace {

// Whether a file of the package is larger than `limit` bytes.
bool hasFileBeyond(CPackageManager& package, std::uint64_t limit) {
  for (const auto& [path, name] : listPackageFiles(package)) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) continue;  // told when it is sent
    ULONGLONG length = 0;
    try {
      length = file.GetLength();
    } catch (const CFileException&) {
      length = 0;
    }
    file.Abort();
    if (length > limit) return true;
  }
  return false;
}

}  // namespace

long CUpdateTransacation::ConnectTo(CString address, int port) {
  connSocket.SetMsgWnd(this);
  const long code = connSocket.ConnectTo(address, port);
  // The original console pauses here, dispatching, before it tells its window and
  // asks the version; sites written for it may count on the pause, so it stays.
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

long CUpdateTransacation::RequestSiteVersion() {
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgVersionCheck, 0, kVersionRequested);
  }
  return SendControlPacket(kPacketVersionRequest);
}

long CUpdateTransacation::ProcessVersionInfo(Network_Packet* packet) {
  const CString text = packetInfoText(*packet);
  CParse info;
  CString siteVersion;
  info.Decode(text);
  if (!info.GetProperty(kInfoVersion, siteVersion)) {
    siteVersion = text;
  }
  reportedSiteVersion = siteVersion;
  Pieces().noteOffer(info);
  Deltas().noteOffer(info);
  // A fresh site has nothing to compare with, and so nothing to ask about.
  const bool fresh = firstInstall && isFreshSiteVersion(siteVersion);
  if (!fresh && !isUsableSiteVersion(siteVersion)) {
    if (commWnd != nullptr) {
      commWnd->SendMessage(kMsgVersionCheck, 0, kVersionChecked);
    }
    return kNoSiteVersion;
  }
  if (packageManager == nullptr) {
    return kPackageNotChecked;
  }
  // A file larger than the site takes gets nothing of the package to it: beyond one
  // packet without the pieces, beyond the limit the site said with them.
  const bool inPieces = Pieces().offered() && extensionWanted;
  const std::uint64_t limit = inPieces ? Pieces().siteFileLimit().value_or(UINT64_MAX) : kLargestPacketFile;
  if (hasFileBeyond(*packageManager, limit)) {
    if (commWnd != nullptr) {
      commWnd->SendMessage(kMsgVersionCheck, 0, kVersionChecked);
    }
    return inPieces ? kFileTooLargeForSite : kFileTooLargeForPacket;
  }
  const char* prompt = fresh ? nullptr : versionPromptText(versionPrompt(packageManager->GetVersion(), siteVersion));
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

long CUpdateTransacation::PackageFilesToSend(CPackageManager* package, std::vector<ListedFile>& files) {
  if (package == nullptr) {
    return kNoPackageFiles;
  }
  files = listPackageFiles(*package);
  return files.empty() ? kNoPackageFiles : kOk;
}

void CUpdateTransacation::NotifyFileTransfer(WPARAM wParam, LPARAM lParam) {
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgFileTransfer, wParam, lParam);
  }
}

long CUpdateTransacation::SendPackage(CPackageManager* package) {
  std::vector<ListedFile> files;
  if (const long listed = PackageFilesToSend(package, files); listed != kOk) {
    return listed;
  }
  BeginSentFilesCheck();
  for (const auto& [path, name] : files) {
    CParse info;
    info.SetProperty(kInfoFileName, name);
    // FIXME: a packet that could not be filled (no memory) is not caught here; its
    // send then fails after the header has gone.
    FillInfoPacket(kPacketFile, info);

    // Opened once: measured here, sent from below.
    CFile file;
    std::int32_t length = 0;
    if (const long opened = openForSending(path, file, length); opened != kOk) {
      NotifyFileTransfer(0, kFileEnded);
      return opened;
    }
    sendPacket.dataLength = length;
    NoteFileSending(name, file);
    currentFileName = name;
    pushProgress->fileSent(name);
    currentPacketBytes = static_cast<int>(12 + sendPacket.infoLength + length);
    NotifyFileTransfer(0, kFileBegins);
    const long code = connSocket.SendOpenedFile(&sendPacket, file, length);
    file.Abort();
    if (code != kOk) {
      NotifyFileTransfer(0, kFileEnded);
      return code;
    }
    NotifyFileTransfer(1, kFileEnded);
    AnswerWhatHasCome();
    if (!connected) {
      return kSendFailed;  // an answer read between the files broke the push off
    }
  }
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgAllFilesSent, 0, 0);
  }
  // Before the send: the site's answer can be read while the send still waits.
  pushProgress->packageSent();
  return SendControlPacket(kPacketSessionEnd);
}

void CUpdateTransacation::AnswerWhatHasCome() {
  // The site acknowledges every file; unread, its acknowledgements would fill the
  // window until the site's sends stall, while sends of small files never wait and
  // so never read them. Whatever has come is handled now, without waiting (a quit
  // stays posted, for the next blocking call and the thread's own loop).
  platform::PumpOptions options;
  options.keepQuit = true;
  (void)platform::pumpMessages(platform::deadlineAfter(0), options);
}

long CUpdateTransacation::PackageSessionEndAck(Network_Packet*) {
  if (DeferSessionEndAck()) {
    return kOk;
  }
  if (!pushProgress->packageWasSent()) {
    BreakOffPush(kPacketSessionEndAck);
    return kOk;
  }
  // Every acknowledgement precedes the site's 203 on the stream: a file not
  // acknowledged by now was not written, and setup must not run without it.
  const CString missing = pushProgress->unacknowledgedFile();
  if (!missing.IsEmpty()) {
    if (commWnd != nullptr) {
      commWnd->SendMessage(kMsgFileNotWritten, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(missing)));
    }
    return kOk;
  }
  if (StopChangedPackage()) {
    return kOk;
  }
  RequestRemoteSetupExec();
  return kOk;
}

long CUpdateTransacation::PackUpdateStart(Network_Packet* packet) {
  CParse info;
  CString name;
  info.Decode(packetInfoText(*packet));
  if (info.GetProperty(kInfoWritten, name)) {
    pushProgress->fileAcknowledged(name);
  }
  return kOk;
}

long CUpdateTransacation::ProcessPackageStreamAck(Network_Packet* packet) { return PackUpdateStart(packet); }

long CUpdateTransacation::BeginTransaction() {
  pushProgress->beginTransaction();
  return SendTransactionBegin();
}

long CUpdateTransacation::ProcessBeginTransAck(Network_Packet* packet) {
  const bool extension = Pieces().confirm(*packet);
  DeltaSender& deltas = Deltas();
  if (extension) deltas.confirm(*packet);
  deltas.acknowledged = true;
  deltas.extensionConfirmed = extension;
  if (deltas.begun()) {
    ContinueDeltaExchange();  // the queries went ahead of this 201
    return kOk;
  }
  if (extension) {
    if (deltas.active() && !deltas.tried && BeginDeltaExchange()) {
      return kOk;  // the pieces follow the exchange
    }
    SendPieces();
    return kOk;
  }
  SendPackage(packageManager);
  return kOk;
}

void CUpdateTransacation::SendPieces() {
  // A site that resumes is asked what it holds first; the pieces go on its answer.
  if (Pieces().resumes()) {
    SendPieceLists();
  } else {
    SendPackageInPieces(packageManager);
  }
}

bool CUpdateTransacation::SetupAsked() const { return pushProgress->setupWasAsked(); }

long CUpdateTransacation::RequestRemoteSetupExec() {
  pushProgress->setupAsked();
  return SendControlPacket(kPacketSetupRequest);
}

long CUpdateTransacation::ProcessUpdateDoneState(Network_Packet* packet) {
  CParse info;
  CString result;
  info.Decode(packetInfoText(*packet));
  if (info.GetProperty(kInfoResult, result)) {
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

CString CUpdateTransacation::GetSiteVersion() const { return reportedSiteVersion; }

void CUpdateTransacation::NotifyUpdateState(long type) {
  if (!pushProgress->acceptState(static_cast<int>(type))) {
    BreakOffPush(static_cast<int>(type));
    return;
  }
  if (commWnd != nullptr) {
    commWnd->SendMessage(static_cast<UINT>(type + kMsgUpdateStateOffset), 0, 0);
  }
}

void CUpdateTransacation::BreakOffPush(int type) {
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgProtocolError, static_cast<WPARAM>(type), 0);
  }
  connected = FALSE;
  connSocket.Close();
}
