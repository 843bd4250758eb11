#include "update/PieceSender.h"

#include "protocol/Extension.h"
#include "update/PacketInfo.h"

namespace brisvane {

namespace {

bool speaksExtension(const CParse& info) {
  const auto revision = unsignedProperty(info, kInfoExtension);
  return revision && *revision >= static_cast<std::uint64_t>(kExtensionRevision);
}

}  // namespace

void PieceSender::noteOffer(const CParse& reply) {
  *this = PieceSender{};
  offered_ = speaksExtension(reply);
  siteFileLimit_ = offered_ ? unsignedProperty(reply, kInfoMaxFile) : std::nullopt;
}

bool PieceSender::confirm(const Network_Packet& ack) {
  CParse info;
  info.Decode(packetInfoText(ack));
  active_ = tookUp_ && speaksExtension(info);
  return active_;
}

void PieceSender::fileListed(const PieceList& list, const CString& path) {
  files_[list.name] = Sent{path, list.size, list.pieceSize};
}

bool PieceSender::request(const Network_Packet& packet) {
  const auto place = PiecePlace::decode(packet);
  if (!place) return false;
  const auto found = files_.find(place->name);
  if (found == files_.end()) return false;
  const Sent& file = found->second;
  if (place->offset % file.pieceSize != 0 || place->offset >= file.size) return false;
  // The site asks for a piece at most kMaxPieceRequests times: the queue stays bounded
  // by the pieces sent.
  due_.push_back({*place, file.path, std::min(file.pieceSize, file.size - place->offset)});
  return true;
}

std::optional<PieceSender::Due> PieceSender::nextDue() {
  if (due_.empty()) return std::nullopt;
  Due due = std::move(due_.front());
  due_.pop_front();
  return due;
}

}  // namespace brisvane
