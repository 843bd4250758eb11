#pragma once

// A piece compressed by zstd, and back. Decompression takes outside input: it
// refuses a frame that does not say its length, says more than the caller allows,
// or wants a window larger than a piece can need, so a hostile frame cannot make
// it allocate or write more than the piece's bound. Any thread; a compressor or
// decompressor object is used by one thread at a time.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace brisvane::delta {

// Fast enough to outrun most links, and most of the ratio of the slower levels.
inline constexpr int kDefaultCompressionLevel = 3;
// The largest window a piece's frame may ask for (2^26: the largest piece).
inline constexpr int kMaxWindowLog = 26;

class Compressor {
 public:
  explicit Compressor(int level = kDefaultCompressionLevel);
  Compressor(Compressor&&) noexcept;
  Compressor& operator=(Compressor&&) noexcept;
  ~Compressor();

  // One frame that records its content's length; none if zstd fails.
  [[nodiscard]] std::optional<std::vector<unsigned char>> compress(std::span<const unsigned char> piece);

 private:
  struct Free {
    void operator()(ZSTD_CCtx_s* context) const noexcept;
  };
  std::unique_ptr<ZSTD_CCtx_s, Free> context_;
  int level_;
};

class Decompressor {
 public:
  Decompressor();
  Decompressor(Decompressor&&) noexcept;
  Decompressor& operator=(Decompressor&&) noexcept;
  ~Decompressor();

  // The piece, at most maxBytes long; none for a bad, truncated or oversized frame.
  [[nodiscard]] std::optional<std::vector<unsigned char>> decompress(std::span<const unsigned char> frame,
                                                                     std::size_t maxBytes);

 private:
  struct Free {
    void operator()(ZSTD_DCtx_s* context) const noexcept;
  };
  std::unique_ptr<ZSTD_DCtx_s, Free> context_;
};

}  // namespace brisvane::delta
