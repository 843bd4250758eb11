#pragma once

// The rsync signature of a file: a weak rolling sum and a strong sum of each block,
// from which the holder of a newer file can say what differs without the old one.
// Made by librsync; a signature from a peer is checked before librsync sees it, so
// a hostile one cannot make it allocate more than its own bounded length suggests.
// Any thread; one object per thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "delta/RsyncJob.h"

namespace brisvane::delta {

// The block lengths a signature may have: the delta's window is a block long.
inline constexpr std::uint32_t kMinBlockLength = 256;
inline constexpr std::uint32_t kMaxBlockLength = std::uint32_t{1} << 20;
// Strong sums shorter than this make wrong matches likely (each is still caught
// by the file's digest, at the cost of sending it whole).
inline constexpr std::uint32_t kMinStrongLength = 8;
// The longest strong sum: all of BLAKE2's.
inline constexpr std::uint32_t kMaxStrongLength = 32;
// A signature made here is at most this many times smaller than its file.
inline constexpr std::size_t kSignatureShareInverse = 100;

// How a signature of a file of `size` bytes is cut: librsync's recommended block
// length and the shortest strong sum safe against chance collisions for that file
// and block (as rsync chooses its own), within what a receiver takes.
struct SignatureShape {
  std::size_t blockLength = 0;
  std::size_t strongLength = 0;
};
[[nodiscard]] std::optional<SignatureShape> signatureShape(std::uint64_t size);

// The signature of everything `base` gives (`size` bytes, for the block length).
[[nodiscard]] std::optional<std::vector<unsigned char>> makeSignature(const ByteSource& base, std::uint64_t size);
// The same of a file descriptor, read from its start.
[[nodiscard]] std::optional<std::vector<unsigned char>> makeFileSignature(int fd);

// A signature loaded and indexed for making deltas.
class LoadedSignature {
 public:
  // None unless the bytes are a whole BLAKE2 signature of allowed block and strong
  // lengths and at most maxBytes long.
  [[nodiscard]] static std::optional<LoadedSignature> load(std::span<const unsigned char> bytes,
                                                           std::size_t maxBytes);
  [[nodiscard]] std::uint32_t blockLength() const { return blockLength_; }
  [[nodiscard]] rs_signature_t* sums() const { return sums_.get(); }

 private:
  LoadedSignature(UniqueSumset sums, std::uint32_t blockLength) : sums_(std::move(sums)), blockLength_(blockLength) {}
  UniqueSumset sums_;
  std::uint32_t blockLength_;
};

}  // namespace brisvane::delta
