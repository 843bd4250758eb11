// The negotiated extension of the conversation on both ends (protocol/Extension.h):
// the offer and its take-up, files sent and received as checked pieces, and a bad
// or missing piece asked for and sent again. Against a peer that did not agree to
// it none of this runs, and the described steps go on as they always have.

#include "update/UpdateTransacation.h"

#include <vector>

#include "common/ResultCodes.h"
#include "install/DeliveredPackage.h"
#include "package/PackageFiles.h"
#include "platform/fs/FileException.h"
#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "protocol/InfoKeys.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "signing/PackageReceipt.h"
#include "update/PacketInfo.h"
#include "update/PieceReceiver.h"
#include "update/PieceSender.h"
#include "update/PushProgress.h"

using namespace brisvane;

namespace {

void setRevision(CParse& info) { info.SetProperty(kInfoExtension, static_cast<unsigned long>(kExtensionRevision)); }

bool takesUp(const Network_Packet& packet) {
  CParse info;
  info.Decode(packetInfoText(packet));
  const auto revision = unsignedProperty(info, kInfoExtension);
  return revision && *revision >= static_cast<std::uint64_t>(kExtensionRevision);
}

// Reads a piece of an open file; false when it is shorter than it was.
bool readPiece(CFile& file, std::uint64_t offset, std::vector<char>& bytes) {
  try {
    file.Seek(static_cast<LONGLONG>(offset), CFile::begin);
    for (std::size_t got = 0; got < bytes.size();) {
      const UINT read = file.Read(bytes.data() + got, static_cast<UINT>(bytes.size() - got));
      if (read == 0) return false;
      got += read;
    }
  } catch (const CFileException&) {
    return false;
  }
  return true;
}

}  // namespace

PieceSender& CUpdateTransacation::Pieces() {
  if (!pieceSender) pieceSender = std::make_unique<PieceSender>();
  return *pieceSender;
}

PieceReceiver& CUpdateTransacation::PieceFiles() {
  if (!pieceReceiver) pieceReceiver = std::make_unique<PieceReceiver>();
  return *pieceReceiver;
}

// --- the negotiation

void CUpdateTransacation::OfferExtension(CParse& reply) {
  setRevision(reply);
  OfferDelta(reply);
}

long CUpdateTransacation::SendTransactionBegin() {
  if (!Pieces().offered()) {
    return SendControlPacket(kPacketTransactionBegin);
  }
  CParse info;
  setRevision(info);
  Pieces().tookUp();
  TakeUpDelta(info);
  return SendInfoPacket(kPacketTransactionBegin, info);
}

long CUpdateTransacation::SendTransactionAck() {
  EndPieceTransfer();
  // Only a console that was offered the extension takes it up, so a described one
  // gets the described acknowledgement.
  siteExtension = receivedPacket.type == kPacketTransactionBegin && takesUp(receivedPacket);
  if (!siteExtension) {
    return SendControlPacket(kPacketTransactionAck);
  }
  CParse info;
  setRevision(info);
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
    case kPacketPieceRequest:
      if (!pieceSender || !pieceSender->active()) return false;
      if (Pieces().request(receivedPacket)) {
        AnswerPieceRequests();
      }
      return true;
    default:
      return HandleDeltaPacket();
  }
}

// --- the console

long CUpdateTransacation::SendPackageInPieces(CPackageManager* package) {
  if (package == nullptr) {
    return kNoPackageFiles;
  }
  const std::vector<ListedFile> files = listPackageFiles(*package);
  if (files.empty()) {
    return kNoPackageFiles;
  }
  auto notify = [&](WPARAM wParam, LPARAM lParam) {
    if (commWnd != nullptr) {
      commWnd->SendMessage(kMsgFileTransfer, wParam, lParam);
    }
  };
  PieceSender& pieces = Pieces();
  pieces.sending = true;
  struct Done {
    CUpdateTransacation& session;
    PieceSender& pieces;
    ~Done() {
      pieces.sending = false;
      session.AnswerDeferredSessionEnd();
    }
  } done{*this, pieces};
  for (const auto& [path, name] : files) {
    if (DeltaSettled(name)) continue;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
      notify(0, kFileEnded);
      return kFileNotOpened;
    }
    // Read once for its digests and once more as it goes.
    const auto list = PieceList::ofFile(name, file, kExtensionPieceSize);
    if (!list || list->size == 0) {
      file.Abort();
      notify(0, kFileEnded);
      return list ? kEmptyFile : kFileNotOpened;
    }
    pieces.fileListed(*list, path);
    currentFileName = name;
    pushProgress->fileSent(name);
    currentPacketBytes = static_cast<int>(12 + std::min(list->size, kExtensionPieceSize));
    notify(0, kFileBegins);
    CParse info;
    list->encode(info);
    long code = SendInfoPacket(kPacketPieceList, info);
    for (std::uint64_t offset = 0; code == kOk && offset < list->size; offset += list->pieceSize) {
      code = SendPiece(file, {name, offset}, std::min(list->pieceSize, list->size - offset));
    }
    file.Abort();
    if (code != kOk) {
      notify(0, kFileEnded);
      return code;
    }
    notify(1, kFileEnded);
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
  std::vector<char> bytes(length);
  if (!readPiece(file, place.offset, bytes)) {
    return kFileNotOpened;
  }
  CParse info;
  place.encode(info);
  // A packet of its own: a piece may go out while sendPacket holds another.
  CString text;
  info.Encode(text);
  Network_Packet piece{};
  std::optional<std::vector<unsigned char>> frame = CompressedPiece(place.name, bytes);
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

void CUpdateTransacation::ReceivePieceList() {
  const auto result = PieceFiles().list(receivedPacket);
  if (result.outcome == PieceReceiver::Outcome::Whole) {
    FinishPieceFile(result.name);
  } else if (result.outcome == PieceReceiver::Outcome::GivenUp) {
    delivered->fileFailed(result.name);
  }
}

void CUpdateTransacation::ReceivePiece() {
  const auto result = PieceFiles().piece(receivedPacket);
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
  // Every byte is checked already; a site that trusts keys digests the file as its
  // signed manifest lists it, as it does for a file that came whole.
  const auto id = fd >= 0 ? Receipt().fileOpened(fd) : std::nullopt;
  if (id) {
    Receipt().fileWritten(*id, static_cast<std::size_t>(size));
  }
  Receipt().fileReceived(name, id, true);
  PieceFiles().close(name);
  delivered->fileWritten(name);
  CParse ack;
  ack.SetProperty(kInfoWritten, name);
  SendInfoPacket(kPacketFileAck, ack);
}

bool CUpdateTransacation::DeferSessionEnd() {
  if (!siteExtension || !PieceFiles().incomplete()) {
    return false;
  }
  std::vector<CString> givenUp;
  const auto missing = PieceFiles().askMissing(givenUp);
  for (const auto& name : givenUp) {
    delivered->fileFailed(name);
  }
  for (const auto& place : missing) {
    CParse info;
    place.encode(info);
    SendInfoPacket(kPacketPieceRequest, info);
  }
  sessionEndDue = PieceFiles().incomplete();
  return sessionEndDue;
}

void CUpdateTransacation::EndPieceTransfer() {
  if (pieceReceiver) pieceReceiver->reset();
  EndDeltaExchange();
  siteExtension = false;
  sessionEndDue = false;
}
