/*
 * Charges each send to all its token buckets at its estimated wire size. The slowest bucket
 * decides both the chunk size and the wait.
 */
#include "transport/SendPacer.h"

#include <algorithm>

namespace brisvane {

SendPacer::SendPacer(std::vector<std::shared_ptr<TokenBucket>> buckets) : buckets_(std::move(buckets)) {
  // With no buckets this stays at the maximum, and capChunk limits the chunk to 65536.
  std::uint64_t lowest = UINT64_MAX;
  for (const auto& bucket : buckets_) lowest = std::min(lowest, bucket->rate());
  chunk_ = static_cast<std::size_t>(capChunk(lowest));
}

namespace {

constexpr std::uint64_t kSegmentPayload = 1448;
constexpr std::uint64_t kSegmentHeaders = 52;

}  // namespace

std::uint64_t SendPacer::wireBytes(std::uint64_t bytes) {
  // Rounds up to whole segments: 1448 bytes cost 1500, 1449 cost 1553. A refund must therefore
  // name the same byte count as its take.
  return bytes + (bytes + kSegmentPayload - 1) / kSegmentPayload * kSegmentHeaders;
}

std::chrono::nanoseconds SendPacer::take(std::uint64_t bytes) {
  std::chrono::nanoseconds longest{0};
  for (const auto& bucket : buckets_) longest = std::max(longest, bucket->take(wireBytes(bytes)));
  return longest;
}

void SendPacer::giveBack(std::uint64_t bytes) {
  for (const auto& bucket : buckets_) bucket->giveBack(wireBytes(bytes));
}

}  // namespace brisvane
