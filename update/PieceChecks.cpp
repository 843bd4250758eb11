#include "update/PieceChecks.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "update/FileRange.h"

namespace brisvane {

namespace {

// Buffers kept for reuse: as many as the bytes in flight fill with the usual pieces.
constexpr std::size_t kFreeBuffers = 16;
constexpr std::size_t kMostThreads = 4;

}  // namespace

PieceChecks::Buffer::Buffer(Buffer&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), bytes_(std::move(other.bytes_)) {}

PieceChecks::Buffer& PieceChecks::Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    if (owner_ != nullptr) owner_->giveBack(std::move(bytes_));
    owner_ = std::exchange(other.owner_, nullptr);
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

PieceChecks::Buffer::~Buffer() {
  if (owner_ != nullptr) owner_->giveBack(std::move(bytes_));
}

std::size_t PieceChecks::defaultThreads() {
  // The session's thread receives meanwhile: it keeps one core.
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, kMostThreads);
}

PieceChecks::PieceChecks(std::size_t threads, std::function<void()> checked)
    : threadCount_(threads == 0 ? defaultThreads() : threads), checked_(std::move(checked)) {
  // A buffer given back on a check's thread never allocates there.
  free_.reserve(kFreeBuffers);
}

PieceChecks::~PieceChecks() {
  {
    const std::scoped_lock hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
}

PieceChecks::Buffer PieceChecks::buffer(std::size_t length) {
  std::vector<char> bytes;
  {
    std::unique_lock hold(lock_);
    checkHereWithoutThreads(hold);
    changed_.wait(hold, [&] { return inFlight_ == 0 || inFlight_ + length <= kInFlightBytes; });
    inFlight_ += length;
    if (!free_.empty()) {
      bytes = std::move(free_.back());
      free_.pop_back();
    }
  }
  bytes.resize(length);
  return Buffer(this, std::move(bytes));
}

void PieceChecks::giveBack(std::vector<char> bytes) {
  {
    const std::scoped_lock hold(lock_);
    inFlight_ -= bytes.size();
    if (free_.size() < kFreeBuffers && bytes.capacity() <= kInFlightBytes) free_.push_back(std::move(bytes));
  }
  changed_.notify_all();
}

std::uint64_t PieceChecks::submit(Buffer bytes, int fd, std::uint64_t offset, const Sha256Digest& digest) {
  std::uint64_t ticket = 0;
  {
    const std::scoped_lock hold(lock_);
    // Threads that cannot be started leave the pieces to those that run; with none
    // at all, the pieces are checked here as they are taken.
    while (threads_.size() < threadCount_) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    ticket = next_++;
    verdicts_.push_back(Verdict::Pending);
    ++unfinished_;
    jobs_.push_back({ticket, std::move(bytes), fd, offset, digest});
  }
  changed_.notify_all();
  return ticket;
}

PieceChecks::Verdict PieceChecks::check(Job& job, Sha256& sha) {
  sha.update(job.bytes.data(), job.bytes.size());
  if (sha.finish() != job.digest) return Verdict::Bad;
  // One write at a time: writes into one file wait for each other in the kernel
  // anyway, spinning there, while the digests run side by side.
  const std::scoped_lock writing(writing_);
  return writeAt(job.fd, job.bytes.data(), job.bytes.size(), job.offset) ? Verdict::Good : Verdict::WriteFailed;
}

void PieceChecks::work() {
  Sha256 sha;
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing is left to check
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    hold.unlock();
    finish(job, check(job, sha), hold);
    if (checked_) {
      hold.unlock();
      checked_();
      hold.lock();
    }
  }
}

void PieceChecks::finish(Job& job, Verdict verdict, std::unique_lock<std::mutex>& hold) {
  job.bytes = Buffer();  // given back before the verdict is seen, so its room is free
  hold.lock();
  verdicts_[job.ticket - taken_] = verdict;
  --unfinished_;
  changed_.notify_all();
}

void PieceChecks::checkHereWithoutThreads(std::unique_lock<std::mutex>& hold) {
  if (!threads_.empty()) return;
  Sha256 sha;
  while (!jobs_.empty()) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    hold.unlock();
    finish(job, check(job, sha), hold);
  }
}

PieceChecks::Verdict PieceChecks::takeOldest(bool wait) {
  std::unique_lock hold(lock_);
  if (verdicts_.empty()) return Verdict::Pending;
  if (wait) {
    checkHereWithoutThreads(hold);
    changed_.wait(hold, [&] { return verdicts_.front() != Verdict::Pending; });
  }
  const Verdict verdict = verdicts_.front();
  if (verdict != Verdict::Pending) {
    verdicts_.pop_front();
    ++taken_;
  }
  return verdict;
}

bool PieceChecks::anyLeft() const {
  const std::scoped_lock hold(lock_);
  return !verdicts_.empty();
}

void PieceChecks::waitAll() {
  std::unique_lock hold(lock_);
  checkHereWithoutThreads(hold);
  changed_.wait(hold, [&] { return unfinished_ == 0; });
}

}  // namespace brisvane
