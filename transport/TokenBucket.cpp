/*
 * Limits a byte rate with a balance that refills over time up to a burst and may go negative. take
 * never sleeps: it books the bytes at once and returns how long the caller has to wait, so later
 * callers queue behind the debt. The lock covers both refill and booking.
 */
#include "transport/TokenBucket.h"

#include <algorithm>
#include <cmath>

namespace brisvane {

TokenBucket::TokenBucket(std::uint64_t rate, std::uint64_t burst, Clock clock)
    : rate_(std::max<std::uint64_t>(rate, 1)),
      burst_(std::max<std::uint64_t>(burst, 1)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      tokens_(static_cast<double>(burst_)),
      last_(clock_()) {}

void TokenBucket::refill(std::chrono::steady_clock::time_point now) {
  if (now > last_) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(static_cast<double>(burst_), tokens_ + seconds * static_cast<double>(rate_));
    last_ = now;
  }
}

std::chrono::nanoseconds TokenBucket::take(std::uint64_t bytes) {
  const std::lock_guard hold(lock_);
  refill(clock_());
  tokens_ -= static_cast<double>(bytes);
  if (tokens_ >= 0) {
    return std::chrono::nanoseconds::zero();
  }
  // At a rate of 1000 with 200 tokens left, taking 700 leaves -500 and gives a wait of half a
  // second.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(-tokens_ * 1e9 / static_cast<double>(rate_))));
}

void TokenBucket::giveBack(std::uint64_t bytes) {
  const std::lock_guard hold(lock_);
  tokens_ = std::min(static_cast<double>(burst_), tokens_ + static_cast<double>(bytes));
}

// About 50 ms of traffic: a rate of 100000 gives chunks of 5000 and a burst of 10000.
std::uint64_t capChunk(std::uint64_t rate) { return std::clamp<std::uint64_t>(rate / 20, 256, 64 * 1024); }

std::uint64_t capBurst(std::uint64_t rate) { return std::max(rate / 10, capChunk(rate)); }

}  // namespace brisvane
