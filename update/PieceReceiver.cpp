#include "update/PieceReceiver.h"

#include <unistd.h>

#include "common/Configuration.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/NoFollow.h"
#include "protocol/Extension.h"
#include "protocol/WireLimits.h"

namespace brisvane {

struct PieceReceiver::Incoming {
  PieceList list;
  CFile file;
  std::vector<bool> in;
  std::vector<int> asked;  // requests made for each piece
  // Requests not yet answered by a copy: a piece is not asked for again while one
  // is on its way, so no piece comes twice unasked.
  std::vector<int> outstanding;
  std::size_t missing = 0;
};

namespace {

// Created (or truncated) in the download folder, never through a planted link.
bool createInDownloadFolder(const CString& name, CFile& file) {
  const CString path = CString(kDownloadFolder) + name;
  constexpr UINT kFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::modeNoFollow;
  CFileException error;
  if (!platform::isSymbolicLink(kDownloadFolder) && file.Open(path, kFlags, &error)) {
    return true;
  }
  if (!platform::makeRealFolder(kDownloadFolder) || (platform::isSymbolicLink(path) && !DeleteFileA(path))) {
    return false;
  }
  return file.Open(path, kFlags, &error);
}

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

PieceReceiver::Result PieceReceiver::list(const Network_Packet& packet) {
  auto list = PieceList::decode(packet);
  if (!list) {
    return {};
  }
  const CString name = list->name;
  if (auto old = files_.find(name); old != files_.end()) {
    old->second->file.Abort();
    files_.erase(old);
  }
  // The site's limit holds for a file in pieces as for one in a single packet.
  if (files_.size() >= kMaxPieceFiles || list->size > maxFileBytes()) {
    return {Outcome::GivenUp, name, 0};
  }
  auto incoming = std::make_unique<Incoming>();
  if (!createInDownloadFolder(name, incoming->file)) {
    return {Outcome::GivenUp, name, 0};
  }
  const std::size_t count = list->pieces.size();
  incoming->in.assign(count, false);
  incoming->asked.assign(count, 0);
  incoming->outstanding.assign(count, 0);
  incoming->missing = count;
  // The file has its length from the start: pieces land at their offsets in any order.
  if (::ftruncate(static_cast<int>(incoming->file.m_hFile), static_cast<off_t>(list->size)) != 0) {
    incoming->file.Abort();
    DeleteFileA(CString(kDownloadFolder) + name);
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
  if (!writeAt(static_cast<int>(file.file.m_hFile), packet.data, length, place->offset)) {
    return giveUp(found, place->offset);
  }
  file.in[index] = true;
  --file.missing;
  return file.missing == 0 ? Result{Outcome::Whole, list.name, place->offset} : same;
}

PieceReceiver::Result PieceReceiver::giveUp(std::map<CString, std::unique_ptr<Incoming>, NameLess>::iterator file,
                                            std::uint64_t offset) {
  const CString name = file->second->list.name;
  file->second->file.Abort();
  files_.erase(file);
  DeleteFileA(CString(kDownloadFolder) + name);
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
  return static_cast<int>(found->second->file.m_hFile);
}

const PieceList* PieceReceiver::wholeList(const CString& name) const {
  const auto found = files_.find(name);
  return found == files_.end() || found->second->missing > 0 ? nullptr : &found->second->list;
}

void PieceReceiver::close(const CString& name) {
  const auto found = files_.find(name);
  if (found == files_.end()) return;
  try {
    found->second->file.Close();
  } catch (const CFileException&) {
    found->second->file.Abort();
  }
  files_.erase(found);
}

void PieceReceiver::reset() {
  for (auto& [name, file] : files_) {
    file->file.Abort();
  }
  files_.clear();
}

}  // namespace brisvane
