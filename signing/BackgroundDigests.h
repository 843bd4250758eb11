#pragma once

// SHA-256 digests of files while they are written, on a few threads of their own,
// so that the writer does not wait for them: the writer says how many bytes it has
// put into each file and the threads read them back (from the page cache, as they
// were just written) and digest them. A received package is so digested by the time
// its last byte is on disk, with no pass over it afterwards.
//
// A file is digested whole, or in pieces of a fixed size. The bytes of one digest
// are taken in order by one thread at a time, so a file digested whole goes no
// faster than SHA-256 on one thread; the pieces of a file are independent, each
// taken by any free thread once its bytes are written, so a file in pieces is
// digested by the whole pool at once and its digests are done about one piece after
// its last byte.
//
// Threads: open, openWritten, written, close, result, pieces and drop are called
// by one writer thread; the digesting runs on the object's own threads (a few,
// bounded by the processor's cores, at least 2), started with the first file and
// joined when the object goes. result and pieces wait for the threads; nothing is
// dispatched inside.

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

  // A file being written through fd, from its start, digested whole (pieceSize 0)
  // or in pieces of pieceSize bytes; the file is opened again for reading, the
  // caller keeps its own descriptor. None when it cannot be opened.
  [[nodiscard]] std::optional<Id> open(int fd, unsigned long long pieceSize = 0);
  // A file already written: every byte it has now is digested, and no more.
  [[nodiscard]] std::optional<Id> openWritten(int fd, unsigned long long pieceSize = 0);
  // count more bytes follow those already written.
  void written(Id id, std::size_t count);
  // No more bytes come.
  void close(Id id);
  // Once every byte written is digested: the size and digest of a file digested
  // whole, or the size and piece digests of one digested in pieces. None when the
  // file could not be read back (it shrank, or a read failed), was digested the
  // other way, or is not known.
  [[nodiscard]] std::optional<FileDigest> result(Id id);
  [[nodiscard]] std::optional<PieceDigests> pieces(Id id);
  // Forgets a file, whether or not it is done.
  void drop(Id id);

 private:
  struct Piece {
    unsigned long long digested = 0;  // bytes of the piece
    bool busy = false;                // a thread is reading it
    bool done = false;
    std::optional<Sha256> sha;        // until done
    Sha256Digest digest{};
  };
  struct Job {
    platform::UniqueFd file;
    unsigned long long pieceSize = 0;  // 0: the file is one piece
    unsigned long long written = 0;
    bool closed = false;
    bool failed = false;
    std::size_t busy = 0;       // threads reading its pieces
    std::size_t firstOpen = 0;  // the pieces before it are done
    // Every piece started so far, in order. A deque, so that a thread keeps its
    // piece while another piece is added.
    std::deque<Piece> pieces;
  };
  // A finished file, kept until it is dropped.
  struct Outcome {
    bool failed = false;
    unsigned long long pieceSize = 0;
    unsigned long long size = 0;
    std::vector<Sha256Digest> digests;
  };
  struct Task {
    std::map<Id, Job>::iterator job;
    std::size_t piece = 0;
  };

  [[nodiscard]] std::optional<Id> add(platform::UniqueFd readable, unsigned long long pieceSize);
  void run();
  // Under the lock: the oldest piece with bytes to digest that no thread has,
  // claimed for the caller when claim; none when there is none.
  std::optional<Task> nextTask(bool claim);
  void digestPiece(Job& job, std::size_t index, std::vector<unsigned char>& buffer, std::unique_lock<std::mutex>& lock);
  // Under the lock: a closed job that no thread reads any more becomes an outcome
  // once its pieces are done or it failed.
  void settle(std::map<Id, Job>::iterator found);
  // Waits until the file is finished; its outcome, null when none.
  const Outcome* finished(Id id, std::unique_lock<std::mutex>& lock);

  [[nodiscard]] static std::size_t threadCount();
  [[nodiscard]] static unsigned long long pieceLimit(const Job& job);
  [[nodiscard]] static unsigned long long available(const Job& job, std::size_t index);
  [[nodiscard]] static bool complete(const Job& job, std::size_t index);
  [[nodiscard]] static std::size_t piecesWritten(const Job& job);
  static void finishPiece(Job& job, std::size_t index);

  // Bytes read back at a time: the buffer stays in the processor's cache.
  static constexpr std::size_t kChunk = 256 * 1024;
  // Files not yet finished; a writer that gets this far ahead of the threads waits.
  static constexpr std::size_t kMaxPending = 64;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable progress_;
  std::map<Id, Job> jobs_;  // unfinished, oldest first
  std::map<Id, Outcome> outcomes_;
  Id nextId_ = 0;
  bool stopping_ = false;
  std::size_t idle_ = 0;  // threads waiting for work
  std::vector<std::thread> threads_;
};

}  // namespace brisvane
