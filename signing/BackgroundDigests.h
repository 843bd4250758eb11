#pragma once

// SHA-256 digests of files while they are written, on a thread of their own, so
// that the writer does not wait for them: the writer says how many bytes it has put
// into each file and the thread reads them back (from the page cache, as they were
// just written) and digests them. A received package is so digested by the time
// its last byte is on disk, with no pass over it afterwards.
//
// Threads: open, written, close and result are called by one writer thread; the
// digesting runs on the object's own threads (kThreads), started with the first file
// and joined when the object goes. One file is digested by one thread at a time, in
// order, so SHA-256 runs no faster a file than a thread can; a second thread takes
// the next file while the first finishes the one before, so a digest that keeps up
// with one file does not fall behind over many. result waits for the threads;
// nothing is dispatched inside.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/sync/UniqueFd.h"
#include "signing/Sha256.h"

namespace brisvane {

class BackgroundDigests {
 public:
  using Id = std::size_t;

  BackgroundDigests() = default;
  BackgroundDigests(const BackgroundDigests&) = delete;
  BackgroundDigests& operator=(const BackgroundDigests&) = delete;
  ~BackgroundDigests();

  // A file being written through fd, from its start; the file is opened again for
  // reading, the caller keeps its own descriptor. None when it cannot be opened.
  [[nodiscard]] std::optional<Id> open(int fd);
  // count more bytes follow those already written.
  void written(Id id, std::size_t count);
  // No more bytes come.
  void close(Id id);
  // The file's size and digest once every byte written is digested; none when the
  // file could not be read back (it shrank, or a read failed) or is not known.
  [[nodiscard]] std::optional<FileDigest> result(Id id);
  // Forgets a file, whether or not it is done.
  void drop(Id id);

 private:
  struct Job {
    platform::UniqueFd file;
    unsigned long long written = 0;
    unsigned long long digested = 0;
    bool closed = false;
    bool busy = false;  // a thread is digesting it
    bool finished = false;
    bool failed = false;
    Sha256 sha;
    Sha256Digest digest{};
  };

  void run();
  // The oldest file with work to do that no thread has, under the lock; null when none.
  Job* nextJob();
  void digestSome(Job& job, std::vector<unsigned char>& buffer, std::unique_lock<std::mutex>& lock);

  static constexpr std::size_t kThreads = 2;
  // Bytes read back at a time: the buffer stays in the processor's cache.
  static constexpr std::size_t kChunk = 256 * 1024;
  // Files digested but not yet asked for are kept; a writer that gets this far ahead
  // of the thread waits.
  static constexpr std::size_t kMaxPending = 64;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable progress_;
  std::map<Id, Job> jobs_;
  Id nextId_ = 0;
  bool stopping_ = false;
  std::size_t idle_ = 0;  // threads waiting for work
  std::vector<std::thread> threads_;
};

}  // namespace brisvane
