#include "signing/BackgroundDigests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <vector>

namespace brisvane {

BackgroundDigests::~BackgroundDigests() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (auto& thread : threads_) thread.join();
}

std::optional<BackgroundDigests::Id> BackgroundDigests::open(int fd, unsigned long long pieceSize) {
  // Opened again for reading, as the writer's descriptor may be write-only; through
  // the descriptor's own entry, so it is the same file whatever its name now leads to.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  platform::UniqueFd copy(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (!copy) return std::nullopt;
  return add(std::move(copy), pieceSize);
}

std::optional<BackgroundDigests::Id> BackgroundDigests::openWritten(int fd, unsigned long long pieceSize) {
  platform::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  struct stat status {};
  if (!copy || ::fstat(copy.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const auto id = add(std::move(copy), pieceSize);
  if (id) {
    written(*id, static_cast<std::size_t>(status.st_size));
    close(*id);
  }
  return id;
}

std::optional<BackgroundDigests::Id> BackgroundDigests::add(platform::UniqueFd readable,
                                                           unsigned long long pieceSize) {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return jobs_.size() < kMaxPending; });
  const Id id = nextId_++;
  Job& job = jobs_[id];
  job.file = std::move(readable);
  job.pieceSize = pieceSize;
  while (threads_.size() < threadCount()) threads_.emplace_back([this] { run(); });
  return id;
}

void BackgroundDigests::written(Id id, std::size_t count) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end() || found->second.closed || count == 0) return;
    Job& job = found->second;
    const unsigned long long before = job.written;
    job.written += count;
    // An idle thread is woken for a whole chunk or a piece complete, not for every
    // bit written: each wake costs the writer a system call. A thread on a piece goes
    // on by itself; close wakes one for the rest.
    const std::size_t first = job.pieceSize == 0 ? 0 : static_cast<std::size_t>(before / job.pieceSize);
    const std::size_t last = job.pieceSize == 0 ? 0 : static_cast<std::size_t>((job.written - 1) / job.pieceSize);
    for (std::size_t index = first; idle_ > 0 && !wake && index <= last; ++index) {
      const Piece* piece = index < job.pieces.size() ? &job.pieces[index] : nullptr;
      if (piece != nullptr && (piece->busy || piece->done)) continue;
      const unsigned long long waiting = available(job, index) - (piece != nullptr ? piece->digested : 0);
      wake = waiting >= kChunk || (waiting > 0 && complete(job, index));
    }
  }
  if (wake) work_.notify_one();
}

void BackgroundDigests::close(Id id) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return;
    found->second.closed = true;
    settle(found);
  }
  work_.notify_one();
}

std::optional<FileDigest> BackgroundDigests::result(Id id) {
  std::unique_lock lock(mutex_);
  const Outcome* outcome = finished(id, lock);
  if (outcome == nullptr || outcome->failed || outcome->pieceSize != 0) return std::nullopt;
  return FileDigest{outcome->size, outcome->digests.front()};
}

std::optional<PieceDigests> BackgroundDigests::pieces(Id id) {
  std::unique_lock lock(mutex_);
  const Outcome* outcome = finished(id, lock);
  if (outcome == nullptr || outcome->failed || outcome->pieceSize == 0) return std::nullopt;
  return PieceDigests{outcome->size, outcome->digests};
}

void BackgroundDigests::drop(Id id) {
  std::unique_lock lock(mutex_);
  if (const auto found = jobs_.find(id); found != jobs_.end()) {
    // A thread may be reading this file right now; it goes once every thread lets go.
    found->second.closed = true;
    found->second.failed = true;
    settle(found);
    progress_.wait(lock, [&] { return !jobs_.contains(id); });
  }
  outcomes_.erase(id);
}

const BackgroundDigests::Outcome* BackgroundDigests::finished(Id id, std::unique_lock<std::mutex>& lock) {
  if (const auto found = jobs_.find(id); found != jobs_.end()) {
    if (!found->second.closed) return nullptr;
    progress_.wait(lock, [&] { return !jobs_.contains(id); });
  }
  const auto outcome = outcomes_.find(id);
  return outcome == outcomes_.end() ? nullptr : &outcome->second;
}

std::size_t BackgroundDigests::threadCount() {
  // Enough to keep up with a zero-copy receive, and never more than half the
  // cores: the receiving thread and the sender on the same machine need theirs.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
}

unsigned long long BackgroundDigests::pieceLimit(const Job& job) {
  return job.pieceSize == 0 ? std::numeric_limits<unsigned long long>::max() : job.pieceSize;
}

unsigned long long BackgroundDigests::available(const Job& job, std::size_t index) {
  const unsigned long long begin = index * job.pieceSize;
  return job.written <= begin ? 0 : std::min(job.written - begin, pieceLimit(job));
}

bool BackgroundDigests::complete(const Job& job, std::size_t index) {
  return job.closed || available(job, index) == pieceLimit(job);
}

std::size_t BackgroundDigests::piecesWritten(const Job& job) {
  return job.pieceSize == 0 ? 1 : static_cast<std::size_t>(pieceCount(job.written, job.pieceSize));
}

void BackgroundDigests::finishPiece(Job& job, std::size_t index) {
  Piece& piece = job.pieces[index];
  piece.digest = piece.sha->finish();
  piece.sha.reset();
  piece.done = true;
  while (job.firstOpen < job.pieces.size() && job.pieces[job.firstOpen].done) ++job.firstOpen;
}

std::optional<BackgroundDigests::Task> BackgroundDigests::nextTask(bool claim) {
  for (auto found = jobs_.begin(); found != jobs_.end(); ++found) {
    Job& job = found->second;
    // A failed file has nothing more to digest.
    if (job.failed) continue;
    // A piece that a thread caught up with and let go, and that has grown since.
    for (std::size_t index = job.firstOpen; index < job.pieces.size(); ++index) {
      Piece& piece = job.pieces[index];
      if (piece.busy || piece.done || piece.digested == available(job, index)) continue;
      if (claim) {
        piece.busy = true;
        ++job.busy;
      }
      return Task{found, index};
    }
    // The next piece, once it has bytes.
    const std::size_t index = job.pieces.size();
    if (index < piecesWritten(job) && available(job, index) > 0) {
      if (claim) {
        job.pieces.emplace_back().sha.emplace();
        job.pieces.back().busy = true;
        ++job.busy;
      }
      return Task{found, index};
    }
  }
  return std::nullopt;
}

void BackgroundDigests::run() {
  std::vector<unsigned char> buffer(kChunk);
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<Task> task;
    ++idle_;
    work_.wait(lock, [&] { return stopping_ || (task = nextTask(true)).has_value(); });
    --idle_;
    if (stopping_) return;
    // More work than this thread: another one takes it, and so on while threads idle.
    if (idle_ > 0 && nextTask(false)) work_.notify_one();
    digestPiece(task->job->second, task->piece, buffer, lock);
    settle(task->job);
  }
}

void BackgroundDigests::digestPiece(Job& job, std::size_t index, std::vector<unsigned char>& buffer,
                                    std::unique_lock<std::mutex>& lock) {
  // Taken under the lock: the deque is not touched without it, its pieces may be.
  Piece& piece = job.pieces[index];
  const unsigned long long begin = index * job.pieceSize;
  while (!stopping_ && !job.failed && piece.digested < available(job, index)) {
    const auto count = static_cast<std::size_t>(std::min<unsigned long long>(available(job, index) - piece.digested, kChunk));
    const auto offset = static_cast<off_t>(begin + piece.digested);
    // The job stays while a thread reads it (drop and settle wait for that), and only
    // the thread that marked the piece busy reads into its digest, so the reading
    // needs no lock.
    lock.unlock();
    const ssize_t got = ::pread(job.file.get(), buffer.data(), count, offset);
    const int error = errno;
    if (got > 0) piece.sha->update(buffer.data(), static_cast<std::size_t>(got));
    lock.lock();
    if (got < 0 && error == EINTR) continue;
    if (got <= 0) {
      job.failed = true;
    } else {
      piece.digested += static_cast<unsigned long long>(got);
    }
  }
  piece.busy = false;
  --job.busy;
  if (!job.failed && complete(job, index) && piece.digested == available(job, index)) finishPiece(job, index);
}

void BackgroundDigests::settle(std::map<Id, Job>::iterator found) {
  Job& job = found->second;
  if (!job.closed || job.busy > 0) return;
  if (!job.failed) {
    // A file digested whole that has no bytes still has its one digest.
    if (job.pieceSize == 0 && job.pieces.empty()) job.pieces.emplace_back().sha.emplace();
    for (std::size_t index = job.firstOpen; index < job.pieces.size(); ++index) {
      if (!job.pieces[index].done && job.pieces[index].digested == available(job, index)) finishPiece(job, index);
    }
    // Bytes are left to digest: the threads come for them, and settle again.
    if (job.firstOpen < piecesWritten(job)) return;
  }
  Outcome outcome{.failed = job.failed, .pieceSize = job.pieceSize, .size = job.written, .digests = {}};
  if (!job.failed) {
    outcome.digests.reserve(job.pieces.size());
    for (const auto& piece : job.pieces) outcome.digests.push_back(piece.digest);
  }
  outcomes_.insert_or_assign(found->first, std::move(outcome));
  jobs_.erase(found);
  progress_.notify_all();
}

}  // namespace brisvane
