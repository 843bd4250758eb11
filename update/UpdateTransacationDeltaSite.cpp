// The site's half of the delta exchange (protocol/DeltaExtension.h): the offer and
// its confirmation, the answers to a console's query from what the site holds, and
// the rebuild of a file from a delta, which counts as received only once it matches
// the digest asked for. Files asked about that are neither held nor rebuilt must
// arrive whole before the package session may end with setup to follow.

#include "update/UpdateTransacation.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "delta/Compression.h"
#include "install/DeliveredPackage.h"
#include "platform/fs/PathMapping.h"
#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "protocol/InfoKeys.h"
#include "protocol/UpdateMessages.h"
#include "signing/PackageReceipt.h"
#include "update/DeltaReceiver.h"
#include "update/DeltaSender.h"
#include "update/PacketInfo.h"
#include "update/PieceList.h"
#include "update/SiteSettings.h"

using namespace brisvane;

namespace {

// The delta revision a console's 200 takes up, at most the site's own; none when it
// takes none up.
std::optional<std::uint64_t> deltaTakenUp(const Network_Packet& packet) {
  CParse info;
  info.Decode(packetInfoText(packet));
  const auto revision = unsignedProperty(info, kInfoDelta);
  if (!revision || *revision < static_cast<std::uint64_t>(kDeltaFirstRevision)) return std::nullopt;
  return std::min<std::uint64_t>(*revision, kDeltaRevision);
}

DeltaReceiver::Holdings siteHoldings() {
  DeltaReceiver::Holdings holdings;
  holdings.cache = PackageCache::openForSite(SiteSettings::load().packageCacheBytes());
  CString product;
  if (CPackageManager::GetInstalledPackPath(product) == 0 && !product.IsEmpty()) {
    holdings.productFolder = platform::toHostFolderPath(product);
  }
  return holdings;
}

}  // namespace

DeltaReceiver& CUpdateTransacation::DeltaFiles() {
  if (!deltaReceiver) deltaReceiver = std::make_unique<DeltaReceiver>();
  return *deltaReceiver;
}

void CUpdateTransacation::OfferDelta(CParse& reply) {
  reply.SetProperty(kInfoDelta, static_cast<unsigned long>(kDeltaRevision));
}

namespace {

// The names in a folder, none when it cannot be read.
std::vector<std::string> entriesOf(int folder) {
  std::vector<std::string> names;
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return names;
  DIR* listing = ::fdopendir(own);
  if (listing == nullptr) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

}  // namespace

void CUpdateTransacation::ConfirmDelta(CParse& ack) {
  resumedEntries = siteManifest && downloadFolder ? entriesOf(downloadFolder->descriptor()) : std::vector<std::string>{};
  const auto revision = siteExtension ? deltaTakenUp(receivedPacket) : std::nullopt;
  siteDelta = revision.has_value();
  if (siteDelta) ack.SetProperty(kInfoDelta, static_cast<unsigned long>(*revision));
}

bool CUpdateTransacation::HandleDeltaPacket() {
  switch (receivedPacket.type) {
    case kPacketFileQuery:
    case kPacketDeltaPart:
      if (!siteDelta || delivered->installing()) return false;
      if (receivedPacket.type == kPacketFileQuery) {
        ReceiveFileQuery();
      } else {
        ReceiveDeltaPart();
      }
      return true;
    case kPacketCompressedPiece:
      if (!siteDelta || delivered->installing()) return false;
      ReceiveCompressedPiece();
      return true;
    case kPacketFileAnswer:
    case kPacketDeltaOutcome:
      if (!deltaSender || !deltaSender->active()) return false;
      if (receivedPacket.type == kPacketFileAnswer) {
        ReceiveFileAnswer();
      } else {
        ReceiveDeltaOutcome();
      }
      return true;
    default:
      return false;
  }
}

std::unique_ptr<ReceivedFile> CUpdateTransacation::MakeDownloadFile(const CString& name) {
  // A resumed package's folder may hold what a broken-off transfer left of this file.
  // Those pieces are checked when the console asks what the site holds, so neither a
  // copy nor a rebuild may write over them: the file goes as pieces instead.
  if (std::any_of(resumedEntries.begin(), resumedEntries.end(),
                  [&](const std::string& entry) { return ::strcasecmp(entry.c_str(), name) == 0; })) {
    return nullptr;
  }
  auto file = std::make_unique<ReceivedFile>(downloadFolder, &Receipt());
  file->open(name);
  return file;
}

void CUpdateTransacation::ReceiveFileQuery() {
  const auto answers = DeltaFiles().query(
      receivedPacket, siteHoldings, [this](const CString& name) { return MakeDownloadFile(name); });
  for (const DeltaReceiver::Answer& answer : answers) {
    if (CString(answer.said) == kAnswerHeld) delivered->fileWritten(answer.name);
    CParse info;
    info.SetProperty(kInfoFileName, answer.name);
    info.SetProperty(kInfoAnswer, answer.said);
    if (SendInfoAndData(kPacketFileAnswer, info, answer.signature.data(), answer.signature.size()) != kOk) return;
  }
}

void CUpdateTransacation::ReceiveDeltaPart() {
  const DeltaReceiver::PartResult result =
      DeltaFiles().part(receivedPacket, [this](const CString& name) { return MakeDownloadFile(name); });
  if (result.end != DeltaReceiver::PartEnd::Rebuilt && result.end != DeltaReceiver::PartEnd::SendWhole) return;
  const bool rebuilt = result.end == DeltaReceiver::PartEnd::Rebuilt;
  if (rebuilt) delivered->fileWritten(result.name);
  if (!rebuilt && siteWnd != nullptr) {
    siteWnd->SendMessage(kMsgDeltaRefused, static_cast<WPARAM>(result.refusal),
                         reinterpret_cast<LPARAM>(static_cast<const char*>(result.name)));
  }
  CParse info;
  info.SetProperty(kInfoFileName, result.name);
  info.SetProperty(kInfoResult, rebuilt ? kResultSucceeded : kResultSendWhole);
  SendInfoPacket(kPacketDeltaOutcome, info);
}

void CUpdateTransacation::ReceiveCompressedPiece() {
  // A frame that does not decompress within a piece's bound becomes a piece of no
  // bytes: it fails its digest and is asked for again, counted as every bad piece is.
  delta::Decompressor decompressor;
  const std::span<const unsigned char> frame(reinterpret_cast<const unsigned char*>(receivedPacket.data),
                                             receivedPacket.data != nullptr && receivedPacket.dataLength > 0
                                                 ? static_cast<std::size_t>(receivedPacket.dataLength)
                                                 : 0);
  std::vector<unsigned char> piece = decompressor.decompress(frame, kExtensionPieceSizeMax).value_or(
      std::vector<unsigned char>{});
  // The packet is the piece for as long as it is handled, then its own again.
  struct AsPiece {
    Network_Packet& packet;
    char* data;
    std::int32_t length;
    ~AsPiece() {
      packet.data = data;
      packet.dataLength = length;
      packet.type = kPacketCompressedPiece;
    }
  } restore{receivedPacket, receivedPacket.data, receivedPacket.dataLength};
  receivedPacket.type = kPacketPiece;
  receivedPacket.data = reinterpret_cast<char*>(piece.data());
  receivedPacket.dataLength = static_cast<std::int32_t>(piece.size());
  ReceivePiece();
}

void CUpdateTransacation::FailUnsettledFiles() {
  if (!deltaReceiver) return;
  // A file the console asked about is one of its package: setup must not run without it.
  for (const CString& name : deltaReceiver->unsettled()) {
    if (!Receipt().hasReceived(name)) delivered->fileFailed(name);
  }
}

void CUpdateTransacation::EndDeltaExchange() {
  if (deltaReceiver) deltaReceiver->reset();
  siteDelta = false;
}
