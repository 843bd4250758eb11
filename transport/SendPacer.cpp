#include "transport/SendPacer.h"

#include <algorithm>

namespace brisvane {

SendPacer::SendPacer(std::vector<std::shared_ptr<TokenBucket>> buckets) : buckets_(std::move(buckets)) {
  std::uint64_t lowest = UINT64_MAX;
  for (const auto& bucket : buckets_) lowest = std::min(lowest, bucket->rate());
  chunk_ = static_cast<std::size_t>(capChunk(lowest));
}

std::chrono::nanoseconds SendPacer::take(std::uint64_t bytes) {
  std::chrono::nanoseconds longest{0};
  for (const auto& bucket : buckets_) longest = std::max(longest, bucket->take(bytes));
  return longest;
}

void SendPacer::giveBack(std::uint64_t bytes) {
  for (const auto& bucket : buckets_) bucket->giveBack(bytes);
}

}  // namespace brisvane
