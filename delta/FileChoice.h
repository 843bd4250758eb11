#pragma once

// The console's choice for one file of a push: not sent at all (the site holds it),
// sent as a delta against the site's copy, compressed, or whole, by the measured
// link and the rules of TransferPolicy.h. A delta is made here, bounded by what
// the whole file would cost, so the choice for a delta is its real size. Any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "delta/Compression.h"
#include "delta/TransferPolicy.h"

namespace brisvane::delta {

enum class Sending { NotSent, Whole, Compressed, Delta };

struct LinkFacts {
  double bytesPerSecond = 0;  // 0: not measured, taken as slow
  // How fast this machine makes deltas; a console may measure its own.
  double deltaBytesPerSecond = 300e6;
};

// The longest signature a console takes from a site: one of a 64 GiB file in 2 KiB
// blocks is smaller.
inline constexpr std::size_t kMaxSignatureBytes = std::size_t{1} << 30;

struct FileChoice {
  Sending how = Sending::Whole;
  // What it costs on the wire: exact for a delta, else estimated from the sample.
  std::uint64_t wireBytes = 0;
  // The delta to send, compressed when `compressed`.
  std::vector<unsigned char> delta;
  bool compressed = false;
};

struct FileFacts {
  int fd = -1;  // read with pread and from its start; its offset is left at its end
  std::uint64_t size = 0;
  bool siteHoldsIt = false;  // the site holds a file of this digest
  std::optional<std::span<const unsigned char>> siteSignature;  // of the site's file of this name
};

// Decides for one file and records what a delta tried cost in the tally. None when
// the file cannot be read.
[[nodiscard]] std::optional<FileChoice> chooseSending(const FileFacts& file, const LinkFacts& link, DeltaTally& tally,
                                                      Compressor& compressor);

}  // namespace brisvane::delta
