#pragma once

// What a socket's sends are paced by: every bandwidth cap that holds for them (a
// push's own and, in a fleet push, the one the sites share), each a token bucket.
//
// Threads: any.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Api.h"
#include "transport/TokenBucket.h"

namespace brisvane {

class BRISVANE_API SendPacer {
 public:
  explicit SendPacer(std::vector<std::shared_ptr<TokenBucket>> buckets);

  // The most bytes to send at once: capChunk of the lowest rate.
  [[nodiscard]] std::size_t chunk() const { return chunk_; }
  // Takes from every bucket what `bytes` cost on the wire (their TCP/IP headers
  // too, a segment's worth each, as a cap protects a link): the longest of their waits.
  [[nodiscard]] std::chrono::nanoseconds take(std::uint64_t bytes);
  void giveBack(std::uint64_t bytes);

  // What `bytes` sent in one go cost on the wire: IPv4 and TCP headers with
  // timestamps for every full-sized segment of an Ethernet link, and one more.
  [[nodiscard]] static std::uint64_t wireBytes(std::uint64_t bytes);

 private:
  std::vector<std::shared_ptr<TokenBucket>> buckets_;
  std::size_t chunk_;
};

}  // namespace brisvane
