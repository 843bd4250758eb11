#include "signing/BackgroundDigests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

std::optional<BackgroundDigests::Id> BackgroundDigests::open(int fd) {
  // Opened again for reading, as the writer's descriptor may be write-only; through
  // the descriptor's own entry, so it is the same file whatever its name now leads to.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  platform::UniqueFd copy(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (!copy) return std::nullopt;
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] {
    return std::count_if(jobs_.begin(), jobs_.end(), [](const auto& entry) { return !entry.second.finished; }) <
           static_cast<std::ptrdiff_t>(kMaxPending);
  });
  const Id id = nextId_++;
  jobs_[id].file = std::move(copy);
  while (threads_.size() < kThreads) threads_.emplace_back([this] { run(); });
  return id;
}

void BackgroundDigests::written(Id id, std::size_t count) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end() || found->second.closed) return;
    Job& job = found->second;
    job.written += count;
    // A thread that has caught up is woken for a whole chunk, not for every piece
    // written: each wake costs the writer a system call. A thread on this file goes
    // on by itself; close wakes one for the rest.
    wake = idle_ > 0 && !job.busy && job.written - job.digested >= kChunk;
  }
  if (wake) work_.notify_one();
}

void BackgroundDigests::close(Id id) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return;
    found->second.closed = true;
  }
  work_.notify_one();
}

std::optional<FileDigest> BackgroundDigests::result(Id id) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end() || !found->second.closed) return std::nullopt;
  progress_.wait(lock, [&] { return found->second.finished; });
  if (found->second.failed) return std::nullopt;
  return FileDigest{found->second.written, found->second.digest};
}

void BackgroundDigests::drop(Id id) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return;
  // The thread may be reading this file right now; it goes once the thread lets go.
  found->second.closed = true;
  found->second.failed = true;
  work_.notify_one();
  progress_.wait(lock, [&] { return found->second.finished; });
  jobs_.erase(found);
  progress_.notify_all();
}

BackgroundDigests::Job* BackgroundDigests::nextJob() {
  for (auto& [id, job] : jobs_) {
    // A failed file has nothing more to do until it is closed.
    if (!job.finished && !job.busy && (job.closed || (!job.failed && job.digested < job.written))) return &job;
  }
  return nullptr;
}

void BackgroundDigests::run() {
  std::vector<unsigned char> buffer(kChunk);
  std::unique_lock lock(mutex_);
  for (;;) {
    Job* job = nullptr;
    ++idle_;
    work_.wait(lock, [&] { return stopping_ || (job = nextJob()) != nullptr; });
    --idle_;
    if (stopping_) return;
    job->busy = true;
    digestSome(*job, buffer, lock);
  }
}

void BackgroundDigests::digestSome(Job& job, std::vector<unsigned char>& buffer, std::unique_lock<std::mutex>& lock) {
  while (!job.failed && job.digested < job.written) {
    const auto count = static_cast<std::size_t>(std::min<unsigned long long>(job.written - job.digested, kChunk));
    const auto offset = static_cast<off_t>(job.digested);
    // The job stays while it is unfinished (drop waits for that), and only the
    // thread that marked it busy reads its file and its digest state, so the
    // reading needs no lock.
    lock.unlock();
    const ssize_t got = ::pread(job.file.get(), buffer.data(), count, offset);
    const int error = errno;
    const bool ok = got > 0;
    if (ok) job.sha.update(buffer.data(), static_cast<std::size_t>(got));
    lock.lock();
    if (!ok && got < 0 && error == EINTR) continue;
    if (!ok) {
      job.failed = true;
    } else {
      job.digested += static_cast<unsigned long long>(got);
    }
  }
  job.busy = false;
  if (job.closed) {
    if (!job.failed) job.digest = job.sha.finish();
    job.finished = true;
    job.file.reset();
    progress_.notify_all();
  }
}

}  // namespace brisvane
