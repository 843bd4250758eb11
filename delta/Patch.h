#pragma once

// Rebuilds a new file from a base and a delta that arrives in parts. A delta comes
// from outside: whatever it says, the patch reads only inside the base, writes only
// to its sink and never more than the new file's expected length, and holds no more
// memory than its buffers (librsync streams literal bytes and copies through them).
// What it rebuilds is still to be checked against the new file's digest. One thread.

#include <cstdint>
#include <memory>
#include <span>

#include "delta/RsyncJob.h"

namespace brisvane::delta {

enum class PatchEnd { Going, Done, TooLarge, BadDelta, BaseFailed, SinkFailed };

class Patcher {
 public:
  // baseFd is read with pread, so its offset is left alone; it must outlive the patcher.
  Patcher(int baseFd, std::uint64_t baseSize, std::uint64_t maxOutput, ByteSink sink);
  Patcher(const Patcher&) = delete;
  Patcher& operator=(const Patcher&) = delete;
  ~Patcher();

  // The next part of the delta; `last` with the final part (which may be empty).
  // Going while more may come, Done once the new file is whole; any other end is
  // final and the patcher takes no more.
  [[nodiscard]] PatchEnd feed(std::span<const unsigned char> part, bool last);
  [[nodiscard]] std::uint64_t written() const;

  struct State;  // opaque: what librsync's base callback reaches

 private:
  std::unique_ptr<State> state_;
};

}  // namespace brisvane::delta
