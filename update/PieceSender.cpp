#include "update/PieceSender.h"

#include "platform/fs/FileException.h"
#include "protocol/Extension.h"
#include "update/PacketInfo.h"
#include "update/SideBySide.h"

namespace brisvane {

namespace {

// Threads that read a package's files for their lists at once.
constexpr std::size_t kListThreads = 4;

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
  resumes_ = active_ && manifest_ && manifestProperty(info) == manifest_;
  return active_;
}

std::optional<PieceList> PieceSender::listOf(const ListedFile& listed,
                                             const std::function<std::uint64_t(std::uint64_t)>& pieceSizeFor) {
  CFile file;
  if (!file.Open(listed.path, CFile::modeRead | CFile::shareDenyNone)) return std::nullopt;
  std::uint64_t size = 0;
  try {
    size = file.GetLength();
  } catch (const CFileException&) {
    file.Abort();
    return std::nullopt;
  }
  const std::uint64_t pieceSize = pieceSizeFor(size);
  std::optional<PieceList> list = pieceSize == 0 ? std::nullopt : PieceList::ofFile(listed.name, file, pieceSize);
  file.Abort();
  return list;
}

bool PieceSender::prepare(const std::vector<ListedFile>& files,
                          const std::function<std::uint64_t(std::uint64_t)>& pieceSizeFor) {
  lists_.clear();
  manifest_.reset();
  // Files are read side by side: most of a package is small files, each costing an
  // open, a read and a close more than its digest.
  std::vector<std::optional<PieceList>> made(files.size());
  const bool whole = sideBySide(files.size(), kListThreads, [&]() -> SideWorker {
    return [&](std::size_t index) { return (made[index] = listOf(files[index], pieceSizeFor)).has_value(); };
  });
  if (!whole) return false;
  Sha256 manifest;
  lists_.reserve(files.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    addToManifest(manifest, *made[index]);
    lists_.push_back({std::move(*made[index]), files[index].path});
  }
  manifest_ = manifest.finish();
  return true;
}

bool PieceSender::noteHeld(const Network_Packet& packet) {
  heldKnown_ = true;
  held_.clear();
  heldParts_.clear();
  CParse info;
  info.Decode(packetInfoText(packet));
  CString text;
  if (!manifest_ || manifestProperty(info) != manifest_ || !info.GetProperty(kInfoHeld, text)) return false;
  std::vector<std::size_t> counts;
  counts.reserve(lists_.size());
  for (const auto& listed : lists_) counts.push_back(listed.list.pieces.size());
  auto held = decodeHeld(text.View(), counts);
  if (!held) return false;
  held_ = std::move(*held);
  // Starts that are not short of their piece, or of pieces held whole, are not
  // taken: those pieces go whole, as to a site that holds no start.
  heldParts_.clear();
  CString partial;
  if (info.GetProperty(kInfoPartial, partial)) {
    if (auto parts = decodeHeldParts(partial.View(), counts)) {
      for (const HeldPart& part : *parts) {
        if (part.bytes < lists_[part.file].list.pieceLength(part.piece) && !held_[part.file][part.piece]) {
          heldParts_.push_back(part);
        }
      }
    }
  }
  return true;
}

std::uint64_t PieceSender::heldStart(std::size_t file, std::size_t piece) const {
  for (const HeldPart& part : heldParts_) {
    if (part.file == file && part.piece == piece) return part.bytes;
  }
  return 0;
}

bool PieceSender::held(std::size_t file, std::size_t piece) const {
  return file < held_.size() && piece < held_[file].size() && held_[file][piece];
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
