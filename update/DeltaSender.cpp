#include "update/DeltaSender.h"

#include <algorithm>
#include <string>

#include "delta/Signature.h"
#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "protocol/InfoKeys.h"
#include "sitecache/CacheIndex.h"
#include "update/PacketInfo.h"
#include "update/PieceList.h"

namespace brisvane {

namespace {

// The delta revision a peer speaks beside the extension; none when it does not.
std::optional<std::uint64_t> deltaRevision(const CParse& info) {
  const auto extension = unsignedProperty(info, kInfoExtension);
  const auto revision = unsignedProperty(info, kInfoDelta);
  if (!extension || *extension < static_cast<std::uint64_t>(kExtensionRevision) || !revision ||
      *revision < static_cast<std::uint64_t>(kDeltaFirstRevision)) {
    return std::nullopt;
  }
  return revision;
}

bool speaksDelta(const CParse& info) { return deltaRevision(info).has_value(); }

// The longest signature of a file of `size` bytes that a console takes: one of the
// shortest blocks and the longest strong sums a signature may have, and its header.
// Signatures wait in memory for their deltas, so a site cannot make them outgrow
// what they describe.
std::uint64_t longestSignature(std::uint64_t size) {
  constexpr std::uint64_t kHeader = 12;
  constexpr std::uint64_t kPerBlock = 4 + 32;  // weak and strong sum
  return kHeader + (size + delta::kMinBlockLength - 1) / delta::kMinBlockLength * kPerBlock;
}

CParse infoOf(const Network_Packet& packet) {
  CParse info;
  info.Decode(packetInfoText(packet));
  return info;
}

}  // namespace

void DeltaSender::noteOffer(const CParse& reply) {
  *this = DeltaSender{};
  const auto revision = deltaRevision(reply);
  offered_ = revision.has_value();
  revision_ = std::min<std::uint64_t>(revision.value_or(0), kDeltaRevision);
  leads_ = revision_ >= static_cast<std::uint64_t>(kDeltaLeadingQueries);
}

bool DeltaSender::confirm(const Network_Packet& ack) {
  active_ = tookUp_ && speaksDelta(infoOf(ack));
  return active_;
}

void DeltaSender::begin(std::vector<File> files) {
  files_ = std::move(files);
  begun_ = true;
  byName_.clear();
  for (std::size_t i = 0; i < files_.size(); ++i) byName_[files_[i].name] = i;
}

std::vector<std::string> DeltaSender::queryBlocks() const {
  std::vector<std::string> blocks;
  for (std::size_t first = 0; first < files_.size(); first += kMaxQueriedFilesAPacket) {
    std::vector<CachedFileRecord> lines;
    for (std::size_t i = first; i < std::min(files_.size(), first + kMaxQueriedFilesAPacket); ++i) {
      lines.push_back({std::string(files_[i].name), files_[i].digest.size, files_[i].digest.sha256});
    }
    blocks.push_back(formatCacheIndex(lines));
  }
  return blocks;
}

DeltaSender::File* DeltaSender::find(const CString& name) {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : &files_[found->second];
}

bool DeltaSender::compresses(const CString& name) const {
  const auto found = active_ ? byName_.find(name) : byName_.end();
  return found != byName_.end() && files_[found->second].compress;
}

const DeltaSender::File* DeltaSender::answer(const Network_Packet& packet) {
  const CParse info = infoOf(packet);
  CString name;
  CString said;
  if (!info.GetProperty(kInfoFileName, name) || !info.GetProperty(kInfoAnswer, said)) return nullptr;
  File* file = find(name);
  if (file == nullptr || file->state != State::Asked) return nullptr;
  file->wireBytes += 12 + static_cast<std::uint64_t>(packet.infoLength) + static_cast<std::uint64_t>(packet.dataLength);
  if (said == kAnswerHeld) {
    file->state = State::Held;
  } else if (said == kAnswerSignature && packet.dataLength > 0 && packet.data != nullptr &&
             static_cast<std::uint64_t>(packet.dataLength) <= longestSignature(file->digest.size)) {
    file->state = State::Signature;
    file->signature.assign(packet.data, packet.data + packet.dataLength);
    file->signatureBytes = file->signature.size();
  } else {
    file->state = State::None;
  }
  return file;
}

bool DeltaSender::allAnswered() const {
  return std::none_of(files_.begin(), files_.end(), [](const File& file) { return file.state == State::Asked; });
}

const DeltaSender::File* DeltaSender::outcome(const Network_Packet& packet) {
  const CParse info = infoOf(packet);
  CString name;
  CString result;
  if (!info.GetProperty(kInfoFileName, name) || !info.GetProperty(kInfoResult, result)) return nullptr;
  File* file = find(name);
  if (file == nullptr || file->state != State::DeltaSent) return nullptr;
  file->state = result == kResultSucceeded ? State::Rebuilt : State::Whole;
  return file;
}

bool DeltaSender::allOutcomesIn() const {
  return std::none_of(files_.begin(), files_.end(), [](const File& file) { return file.state == State::DeltaSent; });
}

std::uint64_t DeltaSender::candidateBytes(std::uint64_t limit) const {
  std::uint64_t bytes = 0;
  for (const File& file : files_) {
    if ((file.state == State::Asked || file.signatureBytes > 0) && file.digest.size <= limit) bytes += file.digest.size;
  }
  return bytes;
}

bool DeltaSender::deltaDue() const {
  return std::any_of(files_.begin(), files_.end(), [](const File& file) { return file.state == State::Signature; });
}

bool DeltaSender::settled(const CString& name) const {
  if (!active_) return false;
  const auto found = byName_.find(name);
  if (found == byName_.end()) return false;
  const State state = files_[found->second].state;
  return state == State::Held || state == State::Rebuilt;
}

delta::Sending DeltaSender::sendingOf(const File& file) {
  switch (file.state) {
    case State::Held: return delta::Sending::NotSent;
    case State::Rebuilt: return delta::Sending::Delta;
    default: return file.compress ? delta::Sending::Compressed : delta::Sending::Whole;
  }
}

std::uint64_t DeltaSender::wireBytesOf(const File& file) {
  switch (sendingOf(file)) {
    case delta::Sending::Whole: return file.wireBytes + file.digest.size;
    case delta::Sending::Compressed: return file.wireBytes + file.pieceBytes;
    default: return file.wireBytes;
  }
}

std::optional<std::vector<unsigned char>> DeltaSender::compressedPiece(const CString& name,
                                                                       std::span<const unsigned char> piece) {
  File* file = active_ ? find(name) : nullptr;
  if (file == nullptr || !file->compress) return std::nullopt;
  std::optional<std::vector<unsigned char>> frame = compressor.compress(piece);
  if (!frame || frame->size() >= piece.size()) {
    file->pieceBytes += piece.size();
    return std::nullopt;
  }
  file->pieceBytes += frame->size();
  return frame;
}

delta::TransferReport DeltaSender::report() const {
  delta::TransferReport report;
  for (const File& file : files_) {
    report.add(std::string(file.name), file.digest.size, sendingOf(file), wireBytesOf(file));
  }
  return report;
}

}  // namespace brisvane
