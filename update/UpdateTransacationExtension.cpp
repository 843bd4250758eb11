// The negotiated extension of the conversation on both ends (protocol/Extension.h):
// the offer and its take-up, files sent and received as checked pieces, and a bad
// or missing piece asked for and sent again. Against a peer that did not agree to
// it none of this runs, and the original steps go on as they always have.

#include "update/UpdateTransacation.h"

#include <algorithm>
#include <vector>

#include "common/ResultCodes.h"
#include "install/DeliveredPackage.h"
#include "package/PackageFiles.h"
#include "platform/fs/FileException.h"
#include "platform/sync/Clock.h"
#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "protocol/InfoKeys.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "protocol/WireLimits.h"
#include "signing/PackageReceipt.h"
#include "update/DeltaSender.h"
#include "update/PacketInfo.h"
#include "update/PieceReceiver.h"
#include "update/PieceSender.h"
#include "update/PushProgress.h"
#include "update/ResumeStore.h"

using namespace brisvane;

namespace {

void setRevision(CParse& info) { info.SetProperty(kInfoExtension, static_cast<unsigned long>(kExtensionRevision)); }

}  // namespace

bool CUpdateTransacation::ExtensionOffered() const { return pieceSender && pieceSender->offered(); }

std::optional<std::uint64_t> CUpdateTransacation::SiteFileLimit() const {
  return pieceSender && pieceSender->offered() ? pieceSender->siteFileLimit() : std::nullopt;
}

PieceSender& CUpdateTransacation::Pieces() {
  if (!pieceSender) pieceSender = std::make_unique<PieceSender>();
  return *pieceSender;
}

PieceReceiver& CUpdateTransacation::PieceFiles() {
  if (!pieceReceiver) {
    // A check's thread only posts: the answers go from this thread, in order.
    pieceReceiver = std::make_unique<PieceReceiver>(downloadFolder, [this, window = m_hWnd] {
      if (!piecesCheckedPosted.exchange(true)) PostMessageA(window, kMsgPiecesChecked, 0, 0);
    });
  }
  return *pieceReceiver;
}

// --- the negotiation

void CUpdateTransacation::OfferExtension(CParse& reply) {
  setRevision(reply);
  reply.SetProperty(kInfoMaxFile, CString(std::to_string(maxFileBytes()).c_str()));
  OfferDelta(reply);
}

long CUpdateTransacation::SendTransactionBegin() {
  if (!Pieces().offered() || !extensionWanted) {
    return SendControlPacket(kPacketTransactionBegin);
  }
  std::vector<ListedFile> files;
  const bool listed = PackageFilesToSend(packageManager, files) == kOk;
  // A site follows the piece lists of kMaxPieceLists files at most: a package of more
  // goes the original way, each file in a packet of its own.
  if (listed && files.size() > kMaxPieceLists) {
    return SendControlPacket(kPacketTransactionBegin);
  }
  CParse info;
  setRevision(info);
  // The package is named by its manifest, so that a site can resume what it holds
  // of it; a package that cannot be read whole goes without, and its send says why.
  if (listed && Pieces().prepare(files, [this](std::uint64_t size) { return SentPieceSize(size); })) {
    const Sha256Digest& manifest = *Pieces().manifest();
    info.SetProperty(kInfoManifest, CString(toHex(manifest.data(), manifest.size()).c_str()));
  }
  Pieces().tookUp();
  TakeUpDelta(info);
  const long code = SendInfoPacket(kPacketTransactionBegin, info);
  // A site that takes the queries at once hears them while its 201 is on its way.
  if (code == kOk && Deltas().queriesMayLead()) BeginDeltaExchange();
  return code;
}

long CUpdateTransacation::SendTransactionAck() {
  EndPieceTransfer();
  // Only a console that was offered the extension takes it up, so an original one
  // gets the original acknowledgement.
  siteExtension = receivedPacket.type == kPacketTransactionBegin && speaksExtension(receivedPacket);
  if (!siteExtension) {
    return SendControlPacket(kPacketTransactionAck);
  }
  CParse info;
  setRevision(info);
  CParse opening;
  opening.Decode(packetInfoText(receivedPacket));
  if (const auto manifest = manifestProperty(opening)) {
    // The package's pieces go into its own folder of the store, which keeps them
    // should the transfer break off; the 201 tells the console so.
    if (auto folder = resumeStore ? resumeStore->open(*manifest) : std::nullopt) {
      downloadFolder = std::move(folder);
      PieceFiles().receiveInto(ResumeStore::entryPath(*manifest));
      siteManifest = manifest;
      info.SetProperty(kInfoManifest, CString(toHex(manifest->data(), manifest->size()).c_str()));
    }
  }
  ConfirmDelta(info);
  return SendInfoPacket(kPacketTransactionAck, info);
}

bool CUpdateTransacation::HandleExtensionPacket() {
  switch (receivedPacket.type) {
    case kPacketPieceList:
    case kPacketPiece:
      if (!siteExtension || delivered->installing()) return false;
      if (receivedPacket.type == kPacketPieceList) {
        ReceivePieceList();
      } else {
        ReceivePiece();
      }
      return true;
    case kPacketHeldQuestion:
      if (!siteExtension || !siteManifest || delivered->installing()) return false;
      AnswerHeldQuestion();
      return true;
    case kPacketPieceRequest:
      if (!pieceSender || !pieceSender->active()) return false;
      if (Pieces().request(receivedPacket)) {
        AnswerPieceRequests();
      }
      return true;
    case kPacketHeld:
      if (!pieceSender || !pieceSender->resumes() || pieceSender->heldKnown()) return false;
      Pieces().noteHeld(receivedPacket);
      SendPackageInPieces(packageManager);
      return true;
    default:
      return HandleDeltaPacket();
  }
}

// --- the console

long CUpdateTransacation::SendPieceLists() {
  PieceSender& pieces = Pieces();
  for (const auto& [list, path] : pieces.lists()) {
    pieces.fileListed(list, path);
    pushProgress->fileSent(list.name);
    CParse info;
    list.encode(info);
    // The lists of many small files go in a few sends, the question with the last.
    if (const long code = HoldInfoPacket(kPacketPieceList, info); code != kOk) return code;
  }
  // The pieces wait for the site's answer: it may hold some of them already.
  CParse question;
  const Sha256Digest& manifest = *pieces.manifest();
  question.SetProperty(kInfoManifest, CString(toHex(manifest.data(), manifest.size()).c_str()));
  return SendInfoPacket(kPacketHeldQuestion, question);
}

long CUpdateTransacation::SendPackageInPieces(CPackageManager* package) {
  std::vector<ListedFile> files;
  if (const long listed = PackageFilesToSend(package, files); listed != kOk) {
    return listed;
  }
  PieceSender& pieces = Pieces();
  // Lists sent already when the site was asked what it holds; else each goes
  // before its pieces.
  const bool listsSent = pieces.resumes();
  if (!listsSent && !pieces.manifest() && !pieces.prepare(files, [this](std::uint64_t size) { return SentPieceSize(size); })) {
    NotifyFileTransfer(0, kFileEnded);
    return kFileNotOpened;
  }
  pieces.sending = true;
  struct Done {
    CUpdateTransacation& session;
    PieceSender& pieces;
    ~Done() {
      pieces.sending = false;
      session.AnswerDeferredSessionEnd();
    }
  } done{*this, pieces};
  BeginSentFilesCheck();
  for (std::size_t index = 0; index < pieces.lists().size(); ++index) {
    const auto& [list, path] = pieces.lists()[index];
    if (list.size == 0) {
      NotifyFileTransfer(0, kFileEnded);
      return kEmptyFile;
    }
    // Files a delta settled go only with their lists: the site says it holds them.
    if (!listsSent && DeltaSettled(list.name)) continue;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
      NotifyFileTransfer(0, kFileEnded);
      return kFileNotOpened;
    }
    NoteFileSendingInPieces(file, list);
    currentFileName = list.name;
    currentPacketBytes = static_cast<int>(12 + std::min(list.size, list.pieceSize));
    long code = kOk;
    if (!listsSent) {
      pieces.fileListed(list, path);
      pushProgress->fileSent(list.name);
    }
    NotifyFileTransfer(0, kFileBegins);
    if (!listsSent) {
      CParse info;
      list.encode(info);
      code = SendInfoPacket(kPacketPieceList, info);
    }
    for (std::size_t piece = 0; code == kOk && piece < list.pieces.size(); ++piece) {
      if (pieces.held(index, piece)) continue;
      // Of a piece whose start the site holds, only the rest.
      const std::uint64_t offset = piece * list.pieceSize + pieces.heldStart(index, piece);
      fileBytesBefore = offset;
      code = SendPiece(file, {list.name, offset}, list.pieceLength(piece) - pieces.heldStart(index, piece));
    }
    fileBytesBefore = 0;
    file.Abort();
    if (code != kOk) {
      NotifyFileTransfer(0, kFileEnded);
      return code;
    }
    NotifyFileTransfer(1, kFileEnded);
    AnswerWhatHasCome();
    if (connected && SendRequestedPieces() != kOk) {
      BreakOffPush(kPacketPieceRequest);
    }
    if (!connected) {
      return kSendFailed;
    }
  }
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgAllFilesSent, 0, 0);
  }
  pushProgress->packageSent();
  const long code = SendControlPacket(kPacketSessionEnd);
  // Requests that came while the end went out.
  return code == kOk ? SendRequestedPieces() : code;
}

long CUpdateTransacation::SendPiece(CFile& file, const PiecePlace& place, std::uint64_t length) {
  try {
    file.Seek(static_cast<LONGLONG>(place.offset), CFile::begin);
  } catch (const CFileException&) {
    return kFileNotOpened;
  }
  CParse info;
  place.encode(info);
  // A packet of its own: a piece may go out while sendPacket holds another.
  CString text;
  info.Encode(text);
  if (CompressesPieces(place.name)) {
    return SendCompressiblePiece(file, text, place, length);
  }
  Network_Packet piece{};
  long code = CBlockingSocket::SetPacket(&piece, kPacketPiece, const_cast<char*>(static_cast<const char*>(text)),
                                         text.GetLength() + 1, nullptr, 0);
  // The piece's bytes go from the file to the socket as the original path sends a
  // file; its digest was taken when its list was made.
  if (code == kOk) {
    code = connSocket.SendOpenedFile(&piece, file, static_cast<std::int32_t>(length));
  }
  CBlockingSocket::FreePacketMem(&piece);
  return code == kNothingRead ? kFileNotOpened : code;
}

long CUpdateTransacation::SendCompressiblePiece(CFile& file, const CString& text, const PiecePlace& place,
                                                 std::uint64_t length) {
  // Read, for a file whose pieces shrink: each goes compressed where that makes it
  // smaller, else as it is.
  std::vector<char> bytes(static_cast<std::size_t>(length));
  try {
    for (std::size_t got = 0; got < bytes.size();) {
      const UINT read = file.Read(bytes.data() + got, static_cast<UINT>(bytes.size() - got));
      if (read == 0) return kFileNotOpened;
      got += read;
    }
  } catch (const CFileException&) {
    return kFileNotOpened;
  }
  std::optional<std::vector<unsigned char>> frame = CompressedPiece(place.name, bytes);
  Network_Packet piece{};
  long code = frame ? CBlockingSocket::SetPacket(&piece, kPacketCompressedPiece,
                                                 const_cast<char*>(static_cast<const char*>(text)), text.GetLength() + 1,
                                                 reinterpret_cast<char*>(frame->data()), static_cast<int>(frame->size()))
                    : CBlockingSocket::SetPacket(&piece, kPacketPiece, const_cast<char*>(static_cast<const char*>(text)),
                                                 text.GetLength() + 1, bytes.data(), static_cast<int>(length));
  if (code == kOk) {
    code = connSocket.SendData(&piece);
  }
  CBlockingSocket::FreePacketMem(&piece);
  return code;
}

void CUpdateTransacation::AnswerPieceRequests() {
  PieceSender& pieces = Pieces();
  if (pieces.sending) {
    return;  // the sender under way answers it when its send is done
  }
  pieces.sending = true;
  const long code = SendRequestedPieces();
  pieces.sending = false;
  if (code != kOk && connected) {
    BreakOffPush(kPacketPieceRequest);
    return;
  }
  AnswerDeferredSessionEnd();
}

bool CUpdateTransacation::DeferSessionEndAck() {
  if (!pieceSender || !pieceSender->sending) {
    return false;
  }
  pieceSender->sessionEndDue = true;
  return true;
}

void CUpdateTransacation::AnswerDeferredSessionEnd() {
  if (pieceSender && pieceSender->sessionEndDue && connected) {
    pieceSender->sessionEndDue = false;
    PackageSessionEndAck(nullptr);
  }
}

long CUpdateTransacation::SendRequestedPieces() {
  while (connected) {
    const auto due = Pieces().nextDue();
    if (!due) return kOk;
    CFile file;
    if (!file.Open(due->path, CFile::modeRead | CFile::shareDenyNone)) {
      return kFileNotOpened;
    }
    const long code = SendPiece(file, due->place, due->length);
    file.Abort();
    if (code != kOk) return code;
  }
  return kSendFailed;
}

// --- the site

void CUpdateTransacation::AnswerHeldQuestion() {
  CParse question;
  question.Decode(packetInfoText(receivedPacket));
  // Nothing of the store counts unless the lists that came are the package the
  // console named: its pieces are then all sent again, and the package is refused
  // at its end (PackageSessionEnd).
  HeldPieces held;
  std::vector<CString> whole;
  if (manifestProperty(question) == siteManifest && PieceFiles().manifest() == *siteManifest) {
    held = PieceFiles().takeHeld(whole);
  }
  CParse answer;
  answer.SetProperty(kInfoManifest, CString(toHex(siteManifest->data(), siteManifest->size()).c_str()));
  answer.SetProperty(kInfoHeld, encodeHeld(held));
  if (const HeldParts parts = PieceFiles().heldParts(); !parts.empty()) {
    answer.SetProperty(kInfoPartial, encodeHeldParts(parts));
  }
  SendInfoPacket(kPacketHeld, answer);
  for (const auto& name : whole) {
    FinishPieceFile(name);
  }
}

bool CUpdateTransacation::StoredPackageIsWhole() {
  if (!siteManifest) {
    return true;
  }
  // A console that named one package and listed another gets nothing installed.
  if (PieceFiles().manifest() != *siteManifest) {
    delivered->fileFailed(kInfoManifest);
    return false;
  }
  if (!ResumeStore::moveToDownload(*siteManifest)) {
    delivered->fileFailed(kDownloadFolder);
    return false;
  }
  packageHandedOver = true;
  return true;
}

void CUpdateTransacation::KeepUnfinishedTransfer() {
  if (!siteManifest || !resumeStore) {
    return;
  }
  // A whole package not installed goes back for the next push of it; what a
  // transfer broken off left stays where its pieces went.
  if (packageHandedOver && !delivered->installing() && !delivered->setupAsked()) {
    resumeStore->moveFromDownload(*siteManifest);
  } else {
    resumeStore->prune(packageHandedOver ? std::nullopt : siteManifest);
  }
}

void CUpdateTransacation::KeepBrokenPiece() {
  // Only into the package's folder of the store, which outlives the session; and
  // only the piece that was being read when the connection broke.
  const std::int32_t came = connSocket.BrokenDataBytes();
  if (came <= 0 || !siteExtension || !siteManifest || !pieceReceiver || delivered->installing() ||
      receivedPacket.type != kPacketPiece) {
    return;
  }
  (void)pieceReceiver->keepBroken(receivedPacket, static_cast<std::uint64_t>(came));
}

void CUpdateTransacation::ReceivePieceList() {
  const auto result = PieceFiles().list(receivedPacket);
  if (result.outcome == PieceReceiver::Outcome::Whole) {
    FinishPieceFile(result.name);
  } else if (result.outcome == PieceReceiver::Outcome::GivenUp) {
    delivered->fileFailed(result.name);
  }
}

void CUpdateTransacation::ReceivePiece() {
  pieceCameAt = GetTickCount();
  AnswerPiece(PieceFiles().piece(receivedPacket));
  SettlePieces(false);
}

void CUpdateTransacation::SettlePieces(bool all) {
  if (!pieceReceiver) return;
  for (const auto& result : pieceReceiver->settle(all)) {
    AnswerPiece(result);
  }
}

void CUpdateTransacation::AnswerPiece(const PieceReceiver::Result& result) {
  switch (result.outcome) {
    case PieceReceiver::Outcome::Bad: {
      CParse info;
      PiecePlace{result.name, result.offset}.encode(info);
      SendInfoPacket(kPacketPieceRequest, info);
      if (siteWnd != nullptr) {
        siteWnd->SendMessage(kMsgPieceAskedAgain, static_cast<WPARAM>(result.offset),
                             reinterpret_cast<LPARAM>(static_cast<const char*>(result.name)));
      }
      return;
    }
    case PieceReceiver::Outcome::Whole:
      FinishPieceFile(result.name);
      break;
    case PieceReceiver::Outcome::GivenUp:
      delivered->fileFailed(result.name);
      break;
    default:
      return;
  }
  if (sessionEndDue && !PieceFiles().incomplete()) {
    sessionEndDue = false;
    PackageSessionEnd(nullptr);
  }
}

void CUpdateTransacation::FinishPieceFile(const CString& name) {
  std::uint64_t size = 0;
  const int fd = PieceFiles().descriptorOf(name, size);
  // Every byte is checked already, by the digests of its pieces: a site that trusts
  // keys checks the file by them where they are cut as its signed manifest lists
  // it, and digests it again where they are not.
  if (const PieceList* list = fd >= 0 ? PieceFiles().wholeList(name) : nullptr) {
    Receipt().fileReceivedInPieces(name, fd, PieceDigests{list->size, list->pieces}, list->pieceSize);
  } else {
    Receipt().fileReceived(name, std::nullopt, true);
  }
  PieceFiles().close(name);
  delivered->fileWritten(name);
  AcknowledgeFile(name);
}

bool CUpdateTransacation::DeferSessionEnd() {
  if (!siteExtension || !PieceFiles().incomplete()) {
    return false;
  }
  AskForMissingPieces(false);
  sessionEndDue = PieceFiles().incomplete();
  if (sessionEndDue) {
    pieceCameAt = GetTickCount();
    SetTimer(kPieceTimer, PiecePatience() / 4);
  }
  return sessionEndDue;
}

void CUpdateTransacation::AskForMissingPieces(bool again) {
  std::vector<CString> givenUp;
  const auto missing = PieceFiles().askMissing(givenUp, again);
  for (const auto& name : givenUp) {
    delivered->fileFailed(name);
  }
  for (const auto& place : missing) {
    CParse info;
    place.encode(info);
    SendInfoPacket(kPacketPieceRequest, info);
  }
}

DWORD CUpdateTransacation::PiecePatience() const {
  // Well within the idle limit, so that a lost request is asked again before the
  // console would be dropped for the silence it causes.
  return std::clamp<DWORD>(idleLimit / 4, 1000, kPieceRequestPatienceMs);
}

void CUpdateTransacation::CheckAwaitedPieces() {
  SettlePieces(true);
  if (!sessionEndDue || !siteExtension || connSocket.m_hSocket == INVALID_SOCKET) {
    KillTimer(kPieceTimer);
    return;
  }
  // A request lost on its way (or a copy that the console never sent) is asked
  // for again, each at most kMaxPieceRequests times in all: the push ends in
  // an outcome rather than at the idle limit.
  if (packetsInHand > 0 || GetTickCount() - pieceCameAt < PiecePatience()) {
    return;
  }
  pieceCameAt = GetTickCount();
  AskForMissingPieces(true);
  if (!PieceFiles().incomplete()) {
    sessionEndDue = false;
    KillTimer(kPieceTimer);
    PackageSessionEnd(nullptr);
  }
}

void CUpdateTransacation::EndPieceTransfer() {
  if (pieceReceiver) pieceReceiver->reset();
  KillTimer(kPieceTimer);
  EndDeltaExchange();
  siteExtension = false;
  sessionEndDue = false;
  siteManifest.reset();
  packageHandedOver = false;
  if (pieceReceiver) pieceReceiver->receiveInto(kDownloadFolder);
}
