#pragma once

// Pieces checked against their digests and, when they match, written into their
// files, on a few lasting threads while the session's thread receives the next
// ones: a piece's digest costs about twice what its receipt does, so the site keeps
// up with the link only when the two overlap. The verdicts come back in the order
// the pieces were handed in. The bytes in flight are bounded, and the buffers they
// travel in are reused from piece to piece.
//
// Handed pieces, buffers and verdicts by one thread (the session's).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "signing/Sha256.h"

namespace brisvane {

class PieceChecks {
 public:
  enum class Verdict {
    Pending,      // still being checked
    Good,         // matched, and is in its file
    Bad,          // does not match: nothing was written
    WriteFailed,  // matched, but its file did not take it
  };

  // The bytes of one piece on their way: given back to the checks when dropped.
  class Buffer {
   public:
    Buffer() = default;
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();
    [[nodiscard]] char* data() { return bytes_.data(); }
    [[nodiscard]] std::size_t size() const { return bytes_.size(); }

   private:
    friend class PieceChecks;
    Buffer(PieceChecks* owner, std::vector<char> bytes) : owner_(owner), bytes_(std::move(bytes)) {}
    PieceChecks* owner_ = nullptr;
    std::vector<char> bytes_;
  };

  // `threads` 0: as many as the machine spares, at most four. `checked`, when given,
  // is called on a check's thread each time a verdict is known, so that the thread
  // that takes them need not wait for them.
  explicit PieceChecks(std::size_t threads = 0, std::function<void()> checked = {});
  PieceChecks(const PieceChecks&) = delete;
  PieceChecks& operator=(const PieceChecks&) = delete;
  // Waits for the pieces under way.
  ~PieceChecks();

  // Room for a piece of `length` bytes; waits while the bytes in flight are at their
  // bound (one piece always has room).
  [[nodiscard]] Buffer buffer(std::size_t length);
  // Checks the piece against `digest` and writes it at `offset` of `fd` when it
  // matches. `fd` must stay open until the piece's verdict is known (waitAll). The
  // piece's ticket, counted up from 0.
  std::uint64_t submit(Buffer bytes, int fd, std::uint64_t offset, const Sha256Digest& digest);
  // The verdict of the oldest piece not yet taken: Pending while it is under way,
  // unless `wait`; Pending also when no piece is left to take.
  [[nodiscard]] Verdict takeOldest(bool wait);
  // Whether a piece is left to take.
  [[nodiscard]] bool anyLeft() const;
  // Waits until every piece handed in has its verdict (they stay to be taken).
  void waitAll();

  // The machine's default number of threads.
  [[nodiscard]] static std::size_t defaultThreads();
  // Bytes in flight past which buffer() waits.
  static constexpr std::size_t kInFlightBytes = 16u << 20;

 private:
  struct Job {
    std::uint64_t ticket = 0;
    Buffer bytes;
    int fd = -1;
    std::uint64_t offset = 0;
    Sha256Digest digest{};
  };
  void work();
  void giveBack(std::vector<char> bytes);
  Verdict check(Job& job, Sha256& sha);
  // Records a checked job's verdict; `hold` is unlocked on entry, locked on return.
  void finish(Job& job, Verdict verdict, std::unique_lock<std::mutex>& hold);
  // With no thread of its own, the pieces waiting are checked on the caller's.
  void checkHereWithoutThreads(std::unique_lock<std::mutex>& hold);

  const std::size_t threadCount_;
  const std::function<void()> checked_;
  mutable std::mutex lock_;
  std::mutex writing_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::deque<Verdict> verdicts_;  // of tickets from taken_ on
  std::uint64_t taken_ = 0;       // the oldest ticket not yet taken
  std::uint64_t next_ = 0;        // the next ticket
  std::size_t unfinished_ = 0;    // pieces submitted and not yet checked
  std::size_t inFlight_ = 0;      // bytes in buffers handed out and not yet given back
  std::vector<std::vector<char>> free_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // started at the first piece
};

}  // namespace brisvane
