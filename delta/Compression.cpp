/*
 * Turns one piece into one self-contained zstd frame and back, with each object reusing a single
 * zstd context across calls. The constructors do not report a context that could not be created;
 * it shows up later as an empty result from compress or decompress. Decompression checks the
 * frame's extent and declared length before it allocates the output.
 */
#include "delta/Compression.h"

#include <zstd.h>

namespace brisvane::delta {

void Compressor::Free::operator()(ZSTD_CCtx_s* context) const noexcept { ZSTD_freeCCtx(context); }
void Decompressor::Free::operator()(ZSTD_DCtx_s* context) const noexcept { ZSTD_freeDCtx(context); }

Compressor::Compressor(int level) : context_(ZSTD_createCCtx()), level_(level) {}
Compressor::Compressor(Compressor&&) noexcept = default;
Compressor& Compressor::operator=(Compressor&&) noexcept = default;
Compressor::~Compressor() = default;

std::optional<std::vector<unsigned char>> Compressor::compress(std::span<const unsigned char> piece) {
  // Null when creation failed, and also after this object has been moved from.
  if (!context_) return std::nullopt;
  // The bound is zstd's worst case, so incompressible input still fits; the resize below trims the
  // vector to the bytes really written.
  std::vector<unsigned char> frame(ZSTD_compressBound(piece.size()));
  const std::size_t length =
      ZSTD_compressCCtx(context_.get(), frame.data(), frame.size(), piece.data(), piece.size(), level_);
  if (ZSTD_isError(length) != 0) return std::nullopt;
  frame.resize(length);
  return frame;
}

Decompressor::Decompressor() : context_(ZSTD_createDCtx()) {
  if (context_) ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, kMaxWindowLog);
}
Decompressor::Decompressor(Decompressor&&) noexcept = default;
Decompressor& Decompressor::operator=(Decompressor&&) noexcept = default;
Decompressor::~Decompressor() = default;

std::optional<std::vector<unsigned char>> Decompressor::decompress(std::span<const unsigned char> frame,
                                                                   std::size_t maxBytes) {
  if (!context_) return std::nullopt;
  // One frame, whole: its length is what a compressed piece is.
  if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) return std::nullopt;
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // The two sentinels are huge unsigned values, so a very large maxBytes could let them through
  // the size comparison alone.
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR || declared > maxBytes) {
    return std::nullopt;
  }
  std::vector<unsigned char> piece(static_cast<std::size_t>(declared));
  const std::size_t length =
      ZSTD_decompressDCtx(context_.get(), piece.data(), piece.size(), frame.data(), frame.size());
  // A frame that decodes to fewer bytes than it declared is refused, so the caller never gets a
  // zero-filled tail.
  if (ZSTD_isError(length) != 0 || length != piece.size()) return std::nullopt;
  return piece;
}

}  // namespace brisvane::delta
