#include "update/DeltaReceiver.h"

#include <algorithm>
#include <string_view>

#include "common/ResultCodes.h"
#include "delta/Compression.h"
#include "delta/TransferPolicy.h"
#include "parse/Parse.h"
#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "protocol/FileName.h"
#include "protocol/InfoKeys.h"
#include "sitecache/CacheIndex.h"
#include "sitecache/CheckedRebuild.h"
#include "update/PacketInfo.h"
#include "update/PieceList.h"

namespace brisvane {

namespace {

// What a delta of a file of `size` bytes may take at most: one that costs more is
// no delta (the console sends one only when it is smaller than the file), so more
// than twice as much is a peer that is not sending one.
std::uint64_t deltaBound(std::uint64_t size) { return 2 * size + (std::uint64_t{1} << 20); }

// The receipt reads a file made here back for its digests, as one moved into place.
bool tellWritten(ReceivedFile& file, std::uint64_t size) {
  constexpr std::uint64_t kStep = std::uint64_t{1} << 30;
  for (std::uint64_t told = 0; told < size;) {
    const std::uint64_t step = std::min(kStep, size - told);
    if (!file.moved(static_cast<int>(step), 0)) return false;
    told += step;
  }
  return true;
}

bool flag(const CParse& info, const char* key) {
  const auto value = unsignedProperty(info, key);
  return value && *value == 1;
}

}  // namespace

struct DeltaReceiver::Rebuild {
  CString name;
  std::unique_ptr<ReceivedFile> out;
  std::unique_ptr<CheckedRebuild> check;
  std::uint64_t received = 0;
  bool compressed = false;
  std::vector<unsigned char> gathered;  // a compressed delta, until its last part
};

DeltaReceiver::DeltaReceiver() = default;
DeltaReceiver::~DeltaReceiver() { reset(); }

void DeltaReceiver::reset() {
  if (rebuild_ && rebuild_->out) {
    rebuild_->check.reset();
    rebuild_->out->discard();
  }
  rebuild_.reset();
  wanted_.clear();
  openBases_ = 0;
  bases_.reset();
  holdings_.reset();
}

std::vector<DeltaReceiver::Answer> DeltaReceiver::query(const Network_Packet& packet, const HoldingsOpener& open,
                                                        const FileMaker& make) {
  if (packet.data == nullptr || packet.dataLength <= 0) return {};
  const auto lines = parseCacheIndex(std::string_view(packet.data, static_cast<std::size_t>(packet.dataLength)));
  if (!lines || lines->size() > kMaxQueriedFilesAPacket || wanted_.size() + lines->size() > kMaxQueriedFiles) {
    return {};
  }
  CParse info;
  info.Decode(packetInfoText(packet));
  const bool signatures = flag(info, kInfoSignatures);
  if (!holdings_) {
    holdings_ = open();
    bases_ = std::make_unique<SiteBases>(holdings_->cache ? &*holdings_->cache : nullptr, holdings_->productFolder);
  }
  std::vector<Answer> answers;
  for (const CachedFileRecord& line : *lines) {
    const CString name(line.name);
    // A name asked twice keeps its first answer: the console asks each once.
    if (!isBareFileName(name) || wanted_.contains(name)) continue;
    Wanted& wanted = wanted_[name];
    wanted.digest = {line.size, line.sha256};
    answers.push_back(answerFor(name, wanted, signatures, make));
  }
  return answers;
}

DeltaReceiver::Answer DeltaReceiver::answerFor(const CString& name, Wanted& wanted, bool signatures,
                                               const FileMaker& make) {
  Answer answer{name, kAnswerNone, {}};
  if (std::unique_ptr<ReceivedFile> copy = make(name); copy && copy->descriptor() >= 0) {
    if (bases_->copyHeld({std::string(name), wanted.digest}, copy->descriptor()) &&
        tellWritten(*copy, wanted.digest.size) && copy->finish() == kOk) {
      wanted.settled = true;
      answer.said = kAnswerHeld;
      return answer;
    }
    copy->discard();
  }
  if (!signatures || wanted.digest.size < delta::kMinDeltaFileSize || openBases_ >= kMaxOpenBases) return answer;
  std::optional<DeltaBase> base = bases_->baseFor(std::string_view(name));
  if (!base) return answer;
  answer.said = kAnswerSignature;
  answer.signature = std::move(base->signature);
  base->signature.clear();
  wanted.base = std::move(base);
  ++openBases_;
  return answer;
}

DeltaReceiver::PartResult DeltaReceiver::part(const Network_Packet& packet, const FileMaker& make) {
  CParse info;
  info.Decode(packetInfoText(packet));
  CString name;
  const auto offset = unsignedProperty(info, kInfoOffset);
  if (!info.GetProperty(kInfoFileName, name) || !offset) return {};
  const auto found = wanted_.find(name);
  if (found == wanted_.end() || !found->second.base) return {};
  Wanted& wanted = found->second;
  if (!rebuild_) {
    if (*offset != 0) return {};
    rebuild_ = std::make_unique<Rebuild>();
    rebuild_->name = found->first;
    rebuild_->compressed = flag(info, kInfoCompressed);
    rebuild_->out = make(rebuild_->name);
    if (!rebuild_->out || rebuild_->out->descriptor() < 0) return endRebuild(DeltaRefusal::NotWritable);
    rebuild_->check = std::make_unique<CheckedRebuild>(wanted.base->fd.get(), wanted.base->size, wanted.digest,
                                                       rebuild_->out->descriptor());
  } else if (rebuild_->name.CompareNoCase(name) != 0) {
    return {};  // one delta at a time: the console sends each whole before the next
  }
  const std::uint64_t length = packet.data != nullptr && packet.dataLength > 0 ? static_cast<std::uint64_t>(packet.dataLength) : 0;
  const std::uint64_t limit =
      rebuild_->compressed ? std::min<std::uint64_t>(wanted.digest.size, kMaxCompressedDeltaBytes) : deltaBound(wanted.digest.size);
  if (*offset != rebuild_->received || length > kMaxDeltaPartBytes || rebuild_->received + length > limit) {
    return endRebuild(DeltaRefusal::OutOfBounds);
  }
  rebuild_->received += length;
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(packet.data), length);
  return feed(rebuild_->name, bytes, flag(info, kInfoLast));
}

DeltaReceiver::PartResult DeltaReceiver::feed(const CString& name, std::span<const unsigned char> bytes, bool last) {
  CheckedRebuild::Outcome outcome = CheckedRebuild::Outcome::Going;
  if (!rebuild_->compressed) {
    outcome = rebuild_->check->feed(bytes, last);
  } else {
    rebuild_->gathered.insert(rebuild_->gathered.end(), bytes.begin(), bytes.end());
    if (!last) return {PartEnd::Going, name};
    delta::Decompressor decompressor;
    const auto whole = decompressor.decompress(rebuild_->gathered, deltaBound(wanted_.at(name).digest.size));
    if (!whole) return endRebuild(DeltaRefusal::NoFrame);
    outcome = rebuild_->check->feed(*whole, true);
  }
  switch (outcome) {
    case CheckedRebuild::Outcome::Going:
      return last ? endRebuild(DeltaRefusal::CutShort) : PartResult{PartEnd::Going, name};
    case CheckedRebuild::Outcome::Matched: return endRebuild(std::nullopt);
    case CheckedRebuild::Outcome::BadDelta: return endRebuild(DeltaRefusal::NotADelta);
    case CheckedRebuild::Outcome::WriteFailed: return endRebuild(DeltaRefusal::WriteFailed);
    case CheckedRebuild::Outcome::Mismatch: break;
  }
  return endRebuild(DeltaRefusal::DigestMismatch);
}

DeltaReceiver::PartResult DeltaReceiver::endRebuild(std::optional<DeltaRefusal> refusal) {
  std::unique_ptr<Rebuild> rebuild = std::move(rebuild_);
  rebuild->check.reset();
  Wanted& wanted = wanted_.at(rebuild->name);
  // The base has served: its descriptor goes, whatever came of it.
  wanted.base.reset();
  --openBases_;
  if (!refusal) {
    if (tellWritten(*rebuild->out, wanted.digest.size) && rebuild->out->finish() == kOk) {
      wanted.settled = true;
      return {PartEnd::Rebuilt, rebuild->name};
    }
    refusal = DeltaRefusal::WriteFailed;
  }
  if (rebuild->out) rebuild->out->discard();
  return {PartEnd::SendWhole, rebuild->name, *refusal};
}

std::vector<CString> DeltaReceiver::unsettled() const {
  std::vector<CString> names;
  for (const auto& [name, wanted] : wanted_) {
    if (!wanted.settled) names.push_back(name);
  }
  return names;
}

}  // namespace brisvane
