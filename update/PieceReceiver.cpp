#include "update/PieceReceiver.h"

#include <unistd.h>

#include "common/Configuration.h"
#include "platform/fs/FileApi.h"
#include "protocol/Extension.h"
#include "update/DownloadFile.h"

namespace brisvane {

struct PieceReceiver::Incoming {
  PieceList list;
  CString entry;  // its name in the download folder
  platform::UniqueFd file;
  std::vector<bool> in;
  std::vector<int> asked;  // requests made for each piece
  // Requests not yet answered by a copy: a piece is not asked for again while one
  // is on its way, so no piece comes twice unasked.
  std::vector<int> outstanding;
  std::size_t missing = 0;
};

namespace {

bool writeAt(int fd, const char* bytes, std::uint64_t count, std::uint64_t offset) {
  while (count > 0) {
    const ssize_t wrote = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (wrote <= 0) {
      return false;
    }
    bytes += wrote;
    count -= static_cast<std::uint64_t>(wrote);
    offset += static_cast<std::uint64_t>(wrote);
  }
  return true;
}

}  // namespace

PieceReceiver::PieceReceiver() = default;
PieceReceiver::~PieceReceiver() { reset(); }

PieceReceiver::Result PieceReceiver::list(const Network_Packet& packet, std::optional<platform::HeldFolder>& folder,
                                           const PackageReceipt& receipt) {
  auto list = PieceList::decode(packet);
  if (!list) {
    return {};
  }
  const CString name = list->name;
  auto incoming = std::make_unique<Incoming>();
  if (auto old = files_.find(name); old != files_.end()) {
    incoming->entry = old->second->entry;  // the same file, perhaps named in another case
    files_.erase(old);
  } else {
    incoming->entry = downloadEntryName(name, receipt.hasReceived(name));
  }
  if (files_.size() >= kMaxPieceFiles) {
    return {Outcome::GivenUp, name, 0};
  }
  incoming->file = createDownloadFile(folder, incoming->entry);
  if (!incoming->file) {
    return {Outcome::GivenUp, name, 0};
  }
  const std::size_t count = list->pieces.size();
  incoming->in.assign(count, false);
  incoming->asked.assign(count, 0);
  incoming->outstanding.assign(count, 0);
  incoming->missing = count;
  // The file has its length from the start: pieces land at their offsets in any
  // order. A file of one piece gets it from that piece's write.
  if (count > 1 && ::ftruncate(incoming->file.get(), static_cast<off_t>(list->size)) != 0) {
    incoming->file.reset();
    DeleteFileA(CString(kDownloadFolder) + incoming->entry);
    return {Outcome::GivenUp, name, 0};
  }
  incoming->list = std::move(*list);
  const bool empty = count == 0;
  files_.emplace(name, std::move(incoming));
  return {empty ? Outcome::Whole : Outcome::Accepted, name, 0};
}

PieceReceiver::Result PieceReceiver::piece(const Network_Packet& packet) {
  const auto place = PiecePlace::decode(packet);
  if (!place) {
    return {};
  }
  const auto found = files_.find(place->name);
  if (found == files_.end()) {
    return {};
  }
  Incoming& file = *found->second;
  const PieceList& list = file.list;
  if (place->offset % list.pieceSize != 0 || place->offset >= list.size) {
    return {};
  }
  const std::size_t index = place->offset / list.pieceSize;
  if (file.outstanding[index] > 0) {
    --file.outstanding[index];
  }
  const Result same{Outcome::Accepted, list.name, place->offset};
  if (file.in[index]) {
    return {Outcome::Ignored, list.name, place->offset};  // a copy asked for twice
  }
  const std::uint64_t length = list.pieceLength(index);
  bool good = packet.dataLength >= 0 && static_cast<std::uint64_t>(packet.dataLength) == length &&
              packet.data != nullptr;
  if (good) {
    Sha256 sha;
    sha.update(packet.data, length);
    good = sha.finish() == list.pieces[index];
  }
  if (!good) {
    if (++file.asked[index] > kMaxPieceRequests) {
      return giveUp(found, place->offset);
    }
    ++file.outstanding[index];
    return {Outcome::Bad, list.name, place->offset};
  }
  if (!writeAt(file.file.get(), packet.data, length, place->offset)) {
    return giveUp(found, place->offset);
  }
  file.in[index] = true;
  --file.missing;
  return file.missing == 0 ? Result{Outcome::Whole, list.name, place->offset} : same;
}

PieceReceiver::Result PieceReceiver::giveUp(std::map<CString, std::unique_ptr<Incoming>, NameLess>::iterator file,
                                            std::uint64_t offset) {
  const CString name = file->second->list.name;
  const CString entry = file->second->entry;
  files_.erase(file);
  DeleteFileA(CString(kDownloadFolder) + entry);
  return {Outcome::GivenUp, name, offset};
}

std::vector<PiecePlace> PieceReceiver::askMissing(std::vector<CString>& givenUp) {
  std::vector<PiecePlace> asked;
  for (auto it = files_.begin(); it != files_.end();) {
    Incoming& file = *it->second;
    bool exhausted = false;
    std::vector<PiecePlace> places;
    for (std::size_t i = 0; i < file.in.size() && file.missing > 0; ++i) {
      if (file.in[i] || file.outstanding[i] > 0) continue;
      ++file.outstanding[i];
      if (++file.asked[i] > kMaxPieceRequests) {
        exhausted = true;
        break;
      }
      places.push_back({file.list.name, i * file.list.pieceSize});
    }
    if (exhausted) {
      givenUp.push_back(file.list.name);
      const auto next = std::next(it);
      (void)giveUp(it, 0);
      it = next;
      continue;
    }
    asked.insert(asked.end(), places.begin(), places.end());
    ++it;
  }
  return asked;
}

bool PieceReceiver::incomplete() const {
  for (const auto& [name, file] : files_) {
    if (file->missing > 0) return true;
  }
  return false;
}

int PieceReceiver::descriptorOf(const CString& name, std::uint64_t& size) const {
  const auto found = files_.find(name);
  if (found == files_.end() || found->second->missing > 0) {
    return -1;
  }
  size = found->second->list.size;
  return found->second->file.get();
}

void PieceReceiver::close(const CString& name) {
  const auto found = files_.find(name);
  if (found == files_.end()) return;
  files_.erase(found);
}

void PieceReceiver::reset() { files_.clear(); }

}  // namespace brisvane
