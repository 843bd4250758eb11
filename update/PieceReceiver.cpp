#include "update/PieceReceiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "common/Configuration.h"
#include "platform/fs/CreationModes.h"
#include "platform/fs/ProgramName.h"
#include "protocol/Extension.h"
#include "protocol/WireLimits.h"
#include "update/FileRange.h"
#include "update/HeldFolderFile.h"

namespace brisvane {

struct PieceReceiver::Incoming {
  PieceList list;
  platform::UniqueFd file;
  std::vector<bool> in;
  std::vector<int> asked;  // requests made for each piece
  // Requests not yet answered by a copy: a piece is not asked for again while one
  // is on its way, so no piece comes twice unasked.
  std::vector<int> outstanding;
  std::vector<char> queued;  // pieces whose outcome is queued (being checked)
  std::size_t missing = 0;
  std::size_t queuedCount = 0;
  std::uint64_t generation = 0;
  bool absent = false;  // the folder was found to hold nothing of it: made afresh
  // Pieces whose start the file holds, from a transfer broken inside them: the
  // bytes held, always whole blocks of the file (partGrain).
  std::map<std::size_t, std::uint64_t> parts;
};

namespace {

// Whether any byte of the range was ever written: a piece that never came is a
// hole in the file, and need not be read to be known missing.
bool holdsData(int fd, std::uint64_t offset, std::uint64_t length) {
  const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  return data < 0 ? errno != ENXIO : static_cast<std::uint64_t>(data) < offset + length;
}

// The unit in which a broken piece's start is kept: the file's blocks, so that where
// the start ends is where the first hole inside the piece begins, and a restarted
// site finds it without a record of its own. 0 where pieces do not begin on a block
// (no start is kept then).
std::uint64_t partGrain(int fd, std::uint64_t pieceSize) {
  struct stat info {};
  std::uint64_t grain = 4096;
  if (fstat(fd, &info) == 0 && info.st_blksize > 0) grain = static_cast<std::uint64_t>(info.st_blksize);
  if ((grain & (grain - 1)) != 0 || grain > (1u << 20)) grain = 4096;
  return pieceSize % grain == 0 ? grain : 0;
}

// The bytes a broken-off transfer left at the start of the piece at `offset`: the
// data before the first hole inside it, in whole grains; 0 when the piece starts
// with a hole or holds none (it is whole, or damaged, and comes again whole).
std::uint64_t startHeld(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t grain) {
  if (grain == 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA) != static_cast<off_t>(offset)) return 0;
  const off_t hole = ::lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
  if (hole < 0 || static_cast<std::uint64_t>(hole) <= offset || static_cast<std::uint64_t>(hole) >= offset + length) {
    return 0;
  }
  return (static_cast<std::uint64_t>(hole) - offset) / grain * grain;
}

bool matches(const char* bytes, std::uint64_t length, const Sha256Digest& digest) {
  Sha256 sha;
  sha.update(bytes, length);
  return sha.finish() == digest;
}

// Pieces shorter than this are checked on the session's thread: handing them over
// would cost more than their digest.
constexpr std::uint64_t kCheckedAside = 64u << 10;

}  // namespace

// A piece's bytes received straight into a buffer of the checks.
class PieceReceiver::Landing final : public CBlockingSocket::DataSink {
 public:
  Landing(const Incoming& file, std::uint64_t offset, PieceChecks::Buffer bytes)
      : file_(file), generation_(file.generation), offset_(offset), bytes_(std::move(bytes)) {}

  char* block(std::int32_t length) override {
    return static_cast<std::size_t>(length) == bytes_.size() ? bytes_.data() : nullptr;
  }
  // Never reached: the block's length is the buffer's.
  bool write(const char*, int) override { return false; }
  bool moved(int, int) override { return false; }

  [[nodiscard]] bool serves(const Incoming& file, std::uint64_t offset) const {
    return &file == &file_ && file.generation == generation_ && offset == offset_;
  }
  [[nodiscard]] PieceChecks::Buffer take() { return std::move(bytes_); }
  [[nodiscard]] const char* bytes() { return bytes_.data(); }

 private:
  const Incoming& file_;
  std::uint64_t generation_;
  std::uint64_t offset_;
  PieceChecks::Buffer bytes_;
};

PieceReceiver::PieceReceiver(std::optional<platform::HeldFolder>& folder, std::function<void()> checked)
    : folder_(folder), path_(kDownloadFolder), checked_(std::move(checked)) {}
PieceReceiver::~PieceReceiver() { reset(); }

bool PieceReceiver::open(Incoming& file) {
  if (file.file) return true;
  if (open_ >= kMaxPieceFiles) return false;
  const std::string_view name = file.list.name.View();
  const mode_t mode = platform::isProgramName(name) ? platform::kProgramMode : platform::kFileMode;
  // What a broken-off transfer of the same package left stays: its pieces are
  // checked before any of them counts, and every other one is written over.
  file.file = fileInHeldFolder(folder_, path_, file.list.name, mode, file.absent ? FileStart::Afresh : FileStart::KeepBytes);
  // The file has its length from the start: pieces land at their offsets in any
  // order. A new file of one piece gets it from that piece's write.
  const bool sized = file.absent && file.in.size() == 1;
  if (!file.file || (!sized && ::ftruncate(file.file.get(), static_cast<off_t>(file.list.size)) != 0)) {
    file.file.reset();
    return false;
  }
  ++open_;
  return true;
}

PieceChecks& PieceReceiver::Checks() {
  if (!checks_) checks_ = std::make_unique<PieceChecks>(0, checked_);
  return *checks_;
}

PieceReceiver::Result PieceReceiver::list(const Network_Packet& packet) {
  collect(true);
  landing_.reset();
  auto list = PieceList::decode(packet);
  if (!list) {
    return {};
  }
  const CString name = list->name;
  // The site's limit holds for a file in pieces as for one in a single packet.
  if (list->size > maxFileBytes()) {
    return {Outcome::GivenUp, name, 0};
  }
  if (auto old = files_.find(name); old != files_.end()) {
    if (old->second->file) --open_;
    files_.erase(old);
  } else if (order_.size() >= kMaxPieceLists) {
    return {Outcome::GivenUp, name, 0};
  } else {
    order_.push_back(name);
  }
  auto incoming = std::make_unique<Incoming>();
  const std::size_t count = list->pieces.size();
  incoming->in.assign(count, false);
  incoming->asked.assign(count, 0);
  incoming->outstanding.assign(count, 0);
  incoming->queued.assign(count, 0);
  incoming->missing = count;
  incoming->generation = ++generations_;
  incoming->list = std::move(*list);
  const auto placed = files_.emplace(name, std::move(incoming)).first;
  if (count > 0) {
    return {Outcome::Accepted, name, 0};
  }
  // An empty file is whole as soon as it is made.
  return open(*placed->second) ? Result{Outcome::Whole, name, 0} : giveUp(placed, 0);
}

PieceReceiver::Files::iterator PieceReceiver::fileOfPiece(const PiecePlace& place) {
  const auto found = files_.find(place.name);
  if (found == files_.end()) return found;
  const PieceList& list = found->second->list;
  return place.offset % list.pieceSize == 0 && place.offset < list.size ? found : files_.end();
}

CBlockingSocket::DataSink* PieceReceiver::landing(const Network_Packet& packet) {
  landing_.reset();
  // A short piece, most of a package of small files, is not read for its place twice.
  if (packet.dataLength < 0 || static_cast<std::uint64_t>(packet.dataLength) < kCheckedAside) return nullptr;
  const auto place = PiecePlace::decode(packet);
  const auto found = place ? fileOfPiece(*place) : files_.end();
  if (found == files_.end()) return nullptr;
  Incoming& file = *found->second;
  const std::size_t index = place->offset / file.list.pieceSize;
  const std::uint64_t length = file.list.pieceLength(index);
  // A file of one piece gains nothing: its end waits for the piece's check.
  if (file.in[index] || file.queued[index] != 0 || file.in.size() < 2 || length < kCheckedAside ||
      packet.dataLength < 0 || static_cast<std::uint64_t>(packet.dataLength) != length || !open(file)) {
    return nullptr;
  }
  landing_ = std::make_unique<Landing>(file, place->offset, Checks().buffer(length));
  return landing_.get();
}

PieceReceiver::Result PieceReceiver::piece(const Network_Packet& packet) {
  const std::unique_ptr<Landing> landed = std::move(landing_);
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
  if (place->offset >= list.size) {
    return {};
  }
  const std::size_t index = place->offset / list.pieceSize;
  const std::uint64_t start = index * list.pieceSize;
  // The rest of a piece: only after the very start the file was found to hold.
  const std::uint64_t before = place->offset - start;
  const auto part = file.parts.find(index);
  if (before != 0 && (part == file.parts.end() || part->second != before || file.in[index])) {
    return {};
  }
  if (file.outstanding[index] > 0 && before == 0) {
    --file.outstanding[index];
  }
  if (file.in[index] || file.queued[index] != 0) {
    // A copy asked for twice, or one held; or one whose first copy is being checked,
    // which asks again for it if it fails.
    return {Outcome::Ignored, list.name, place->offset};
  }
  // Either way a start held is spent: the piece comes in, or it comes again whole.
  if (part != file.parts.end()) file.parts.erase(part);
  const std::uint64_t length = list.pieceLength(index);
  if (landed && packet.data == nullptr && landed->serves(file, place->offset)) {
    const std::uint64_t ticket = Checks().submit(landed->take(), file.file.get(), place->offset, list.pieces[index]);
    queue(file, index, ticket, PieceChecks::Verdict::Pending);
    return {Outcome::Checking, list.name, place->offset};
  }
  const bool good = before == 0 ? packet.dataLength >= 0 && static_cast<std::uint64_t>(packet.dataLength) == length &&
                                      packet.data != nullptr && matches(packet.data, length, list.pieces[index])
                                : restMatches(file, index, before, packet);
  const bool written = good && open(file) && writeAt(file.file.get(), packet.data, length - before, place->offset);
  if (!queued_.empty()) {
    // Its outcome goes after those of the pieces before it.
    using Verdict = PieceChecks::Verdict;
    queue(file, index, std::nullopt, !good ? Verdict::Bad : written ? Verdict::Good : Verdict::WriteFailed);
    return {Outcome::Checking, list.name, place->offset};
  }
  if (!good) {
    return refuse(found, index);
  }
  if (!written) {
    return giveUp(found, start);
  }
  return accept(file, index);
}

PieceReceiver::Result PieceReceiver::accept(Incoming& file, std::size_t index) {
  file.in[index] = true;
  --file.missing;
  return {file.missing == 0 ? Outcome::Whole : Outcome::Accepted, file.list.name, index * file.list.pieceSize};
}

PieceReceiver::Result PieceReceiver::refuse(Files::iterator file, std::size_t index) {
  Incoming& incoming = *file->second;
  const std::uint64_t offset = index * incoming.list.pieceSize;
  if (++incoming.asked[index] > kMaxPieceRequests) {
    return giveUp(file, offset);
  }
  ++incoming.outstanding[index];
  return {Outcome::Bad, incoming.list.name, offset};
}

void PieceReceiver::queue(Incoming& file, std::size_t index, std::optional<std::uint64_t> ticket,
                          PieceChecks::Verdict verdict) {
  file.queued[index] = 1;
  ++file.queuedCount;
  queued_.push_back({file.list.name, file.generation, index, ticket.has_value(), verdict});
  if (file.queuedCount == file.missing) fileEndDue_ = true;
}

void PieceReceiver::collect(bool wait) {
  wait = wait || fileEndDue_;
  fileEndDue_ = false;
  using Verdict = PieceChecks::Verdict;
  while (!queued_.empty()) {
    Verdict verdict = queued_.front().verdict;
    if (queued_.front().aside) {
      verdict = checks_->takeOldest(wait);
      if (verdict == Verdict::Pending) return;
    }
    const Queued piece = std::move(queued_.front());
    queued_.pop_front();
    const auto found = files_.find(piece.name);
    // A file given up or listed afresh meanwhile: the outcome is no longer its.
    if (found == files_.end() || found->second->generation != piece.generation) continue;
    Incoming& file = *found->second;
    file.queued[piece.index] = 0;
    --file.queuedCount;
    switch (verdict) {
      case Verdict::Good: settled_.push_back(accept(file, piece.index)); break;
      case Verdict::Bad: settled_.push_back(refuse(found, piece.index)); break;
      default: settled_.push_back(giveUp(found, piece.index * file.list.pieceSize)); break;
    }
  }
}

std::vector<PieceReceiver::Result> PieceReceiver::settle(bool all) {
  collect(all);
  return std::exchange(settled_, {});
}

bool PieceReceiver::restMatches(Incoming& file, std::size_t index, std::uint64_t before, const Network_Packet& packet) {
  const PieceList& list = file.list;
  const std::uint64_t length = list.pieceLength(index);
  if (packet.data == nullptr || packet.dataLength < 0 || static_cast<std::uint64_t>(packet.dataLength) != length - before ||
      !open(file)) {
    return false;
  }
  std::vector<char> held(static_cast<std::size_t>(before));
  if (!readAt(file.file.get(), held.data(), before, index * list.pieceSize)) return false;
  Sha256 sha;
  sha.update(held.data(), before);
  sha.update(packet.data, length - before);
  return sha.finish() == list.pieces[index];
}

bool PieceReceiver::keepBroken(const Network_Packet& packet, std::uint64_t came) {
  const auto place = PiecePlace::decode(packet);
  if (!place || packet.dataLength < 0) return false;
  const auto found = files_.find(place->name);
  if (found == files_.end()) return false;
  Incoming& file = *found->second;
  // The bytes that came: in the packet, or in the buffer it was being received into.
  const char* const bytes = packet.data != nullptr                                    ? packet.data
                            : landing_ && landing_->serves(file, place->offset) ? landing_->bytes()
                                                                                : nullptr;
  if (bytes == nullptr) return false;
  const PieceList& list = file.list;
  if (place->offset >= list.size) return false;
  const std::size_t index = place->offset / list.pieceSize;
  const std::uint64_t start = index * list.pieceSize;
  const std::uint64_t before = place->offset - start;
  const auto part = file.parts.find(index);
  if (file.in[index] || (before != 0 && (part == file.parts.end() || part->second != before))) return false;
  if (!open(file)) return false;
  const std::uint64_t grain = partGrain(file.file.get(), list.pieceSize);
  if (grain == 0) return false;
  came = std::min<std::uint64_t>(came, static_cast<std::uint64_t>(packet.dataLength));
  // Whole grains from the piece's start, short of its end: a start that reached the
  // end would leave no hole to tell where it ends.
  const std::uint64_t end = std::min((before + came) / grain * grain, (list.pieceLength(index) - 1) / grain * grain);
  if (end <= before) return false;
  return writeAt(file.file.get(), bytes, end - before, place->offset);
}

HeldParts PieceReceiver::heldParts() const {
  HeldParts parts;
  for (std::size_t listIndex = 0; listIndex < order_.size(); ++listIndex) {
    const auto found = files_.find(order_[listIndex]);
    if (found == files_.end()) continue;
    for (const auto& [piece, bytes] : found->second->parts) {
      if (parts.size() == kMostHeldParts) return parts;
      parts.push_back({listIndex, piece, bytes});
    }
  }
  return parts;
}

Sha256Digest PieceReceiver::manifest() const {
  Sha256 sha;
  for (const auto& name : order_) {
    if (const auto found = files_.find(name); found != files_.end()) addToManifest(sha, found->second->list);
  }
  return sha.finish();
}

HeldPieces PieceReceiver::takeHeld(std::vector<CString>& whole) {
  collect(true);
  HeldPieces held;
  held.reserve(order_.size());
  std::vector<char> bytes;
  // What the folder holds, read once: a package of many small files has most of
  // them not there yet.
  const auto present = folder_ ? folder_->fileNames() : std::nullopt;
  for (const auto& name : order_) {
    const auto found = files_.find(name);
    Incoming& file = *found->second;
    held.emplace_back(file.in.size(), false);
    const bool wasOpen = file.file.valid();
    // A file of which nothing came yet holds nothing: it is made at its first piece.
    if (file.missing > 0 && !wasOpen && present) file.absent = !present->contains(std::string(file.list.name.View()));
    if (file.missing == 0 || file.absent || !open(file)) continue;
    // Durable first, checked after: a piece a power cut could still take never
    // counts. A file the disk fails to sync holds nothing: its pieces come again,
    // as they do for a file that holds no byte yet.
    struct stat info {};
    if (fstat(file.file.get(), &info) == 0 && info.st_blocks > 0 && ::fdatasync(file.file.get()) == 0) {
      checkHeld(file, held.back(), bytes);
    }
    if (file.missing == 0) {
      whole.push_back(file.list.name);
    } else if (!wasOpen) {
      // Opened again at its first piece: files waiting for theirs hold no descriptor.
      file.file.reset();
      --open_;
    }
  }
  return held;
}

void PieceReceiver::checkHeld(Incoming& file, std::vector<bool>& held, std::vector<char>& bytes) {
  const int fd = file.file.get();
  for (std::size_t i = 0; i < file.in.size(); ++i) {
    const std::uint64_t offset = i * file.list.pieceSize;
    const std::uint64_t length = file.list.pieceLength(i);
    if (file.in[i] || !holdsData(fd, offset, length)) continue;
    bytes.resize(length);
    if (!readAt(fd, bytes.data(), length, offset) || !matches(bytes.data(), length, file.list.pieces[i])) {
      if (const auto start = startHeld(fd, offset, length, partGrain(fd, file.list.pieceSize)); start > 0) {
        file.parts[i] = start;
      }
      continue;
    }
    file.in[i] = true;
    held[i] = true;
    --file.missing;
  }
}

PieceReceiver::Result PieceReceiver::giveUp(Files::iterator file, std::uint64_t offset) {
  // No check under way may still write into the file.
  if (checks_) checks_->waitAll();
  const CString name = file->second->list.name;
  if (file->second->file) {
    file->second->file.reset();
    --open_;
  }
  files_.erase(file);
  if (folder_) folder_->removeFile(name);
  return {Outcome::GivenUp, name, offset};
}

std::vector<PiecePlace> PieceReceiver::askMissing(std::vector<CString>& givenUp, bool again) {
  collect(true);
  std::vector<PiecePlace> asked;
  for (auto it = files_.begin(); it != files_.end();) {
    Incoming& file = *it->second;
    bool exhausted = false;
    std::vector<PiecePlace> places;
    for (std::size_t i = 0; i < file.in.size() && file.missing > 0; ++i) {
      if (file.in[i] || (file.outstanding[i] > 0 && !again)) continue;
      file.outstanding[i] = 1;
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

bool PieceReceiver::awaiting() const {
  for (const auto& [name, file] : files_) {
    for (std::size_t i = 0; i < file->in.size(); ++i) {
      if (!file->in[i] && file->outstanding[i] > 0) return true;
    }
  }
  return false;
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

const PieceList* PieceReceiver::wholeList(const CString& name) const {
  const auto found = files_.find(name);
  return found == files_.end() || found->second->missing > 0 ? nullptr : &found->second->list;
}

void PieceReceiver::close(const CString& name) {
  collect(true);
  const auto found = files_.find(name);
  if (found == files_.end()) return;
  if (found->second->file) {
    found->second->file.reset();
    --open_;
  }
  // The list stays for the package's manifest; the file is done.
  found->second->missing = 0;
}

void PieceReceiver::reset() {
  // The checks under way write into files about to be closed: their outcomes no
  // longer matter.
  landing_.reset();
  collect(true);
  settled_.clear();
  files_.clear();
  order_.clear();
  open_ = 0;
}

}  // namespace brisvane
