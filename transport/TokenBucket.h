#pragma once

// A bandwidth cap: a token bucket that fills at `rate` bytes a second up to `burst`
// bytes, from which a sender takes what it is about to send. A take never fails: it
// may leave the bucket in debt, and says how long the taker waits before sending,
// so takers that share one bucket are served in the order they took, each after
// the bytes taken before it, which shares the rate fairly among equal takers.
//
// Threads: any; a bucket shared by several senders guards itself.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/Api.h"

namespace brisvane {

class BRISVANE_API TokenBucket {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // rate: bytes a second, at least 1; burst: the most bytes that may leave at once
  // after a pause (at least 1). The bucket starts full. clock: steady_clock by default.
  TokenBucket(std::uint64_t rate, std::uint64_t burst, Clock clock = {});

  // Takes `bytes`: how long to wait before sending them (zero while the bucket
  // holds them).
  [[nodiscard]] std::chrono::nanoseconds take(std::uint64_t bytes);
  // Bytes taken and then not sent go back.
  void giveBack(std::uint64_t bytes);

  [[nodiscard]] std::uint64_t rate() const { return rate_; }
  [[nodiscard]] std::uint64_t burst() const { return burst_; }

 private:
  void refill(std::chrono::steady_clock::time_point now);

  const std::uint64_t rate_;
  const std::uint64_t burst_;
  Clock clock_;
  std::mutex lock_;
  double tokens_;  // negative: a debt that later takers wait off
  std::chrono::steady_clock::time_point last_;
};

// The most bytes to send at once under a cap: a twentieth of a second's worth,
// between 256 bytes and 64 KiB, so that waits are short and takers interleave.
[[nodiscard]] BRISVANE_API std::uint64_t capChunk(std::uint64_t rate);
// The burst a cap allows: a tenth of a second's worth (at least one chunk), so that
// over any window of ten seconds the bytes sent stay within a few per cent of the rate.
[[nodiscard]] BRISVANE_API std::uint64_t capBurst(std::uint64_t rate);

}  // namespace brisvane
