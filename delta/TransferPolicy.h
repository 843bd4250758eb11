#pragma once

// What pays on a link: compressing a file, a delta against the site's copy, or
// neither. A choice never makes a push slower than sending the file whole: each
// costs processor time before it saves wire time, so each is taken only where the
// link is slower than the work, and only where the sample or the made delta shows
// it saves. Pure arithmetic on measured figures; any thread.

#include <cstdint>

namespace brisvane::delta {

// What compressing a sample of a file showed.
struct CompressionSample {
  std::uint64_t bytes = 0;       // sampled
  std::uint64_t compressed = 0;  // what they became
  double seconds = 0;            // how long compressing them took

  [[nodiscard]] double ratio() const { return bytes == 0 ? 1.0 : static_cast<double>(compressed) / static_cast<double>(bytes); }
  [[nodiscard]] double bytesPerSecond() const { return seconds <= 0 ? 0.0 : static_cast<double>(bytes) / seconds; }
};

// A gain has to be at least this fraction of the plain cost to be worth taking:
// the sample and the rate are estimates.
inline constexpr double kRequiredGain = 0.1;
// Below this a file is sent whole: a signature's round trip and its blocks cost
// more than a delta can save.
inline constexpr std::uint64_t kMinDeltaFileSize = std::uint64_t{64} << 10;
// How far into a package a console tries deltas before it judges whether they pay.
inline constexpr double kDeltaTrialShare = 0.25;
// Deltas that send more than this share of what they were tried on mean that most
// of the package changed: the rest goes whole.
inline constexpr double kMostChanged = 0.5;

// Compressing and sending run side by side, so a compressed byte costs the slower
// of the two: compression pays when the data shrinks and the compressor outruns the
// link by the required gain. An unknown link rate (0) counts as slow.
[[nodiscard]] bool compressionPays(const CompressionSample& sample, double linkBytesPerSecond);

// Whether a delta of a file of `size` bytes is worth asking a signature for: the
// file is read on both ends at deltaBytesPerSecond, which saves nothing on a link
// faster than that, however little changed.
[[nodiscard]] bool deltaWorthTrying(std::uint64_t size, double linkBytesPerSecond, double deltaBytesPerSecond);

// A made delta is sent only when smaller than sending the file whole would be
// (compressed or not, as chosen).
[[nodiscard]] constexpr bool deltaPays(std::uint64_t deltaBytes, std::uint64_t wholeBytes) {
  return deltaBytes < wholeBytes;
}

// The running judgement over one package: once deltas were tried on a quarter of
// the bytes that had a base and sent most of them anyway, the rest goes whole.
class DeltaTally {
 public:
  // candidateBytes: the bytes of the files that the site holds a base for.
  explicit DeltaTally(std::uint64_t candidateBytes) : candidates_(candidateBytes) {}
  // The candidates as now known, for a tally kept while the site's answers still come:
  // until the last, the files not yet answered count as ones it may hold a base for.
  void setCandidates(std::uint64_t candidateBytes) { candidates_ = candidateBytes; }

  // A file of `size` bytes was tried; `sent` is what it cost on the wire (its
  // signature, and the delta or the whole file sent instead).
  void record(std::uint64_t size, std::uint64_t sent);
  [[nodiscard]] bool keepTrying() const;

 private:
  std::uint64_t candidates_;
  std::uint64_t tried_ = 0;
  std::uint64_t sent_ = 0;
};

}  // namespace brisvane::delta
