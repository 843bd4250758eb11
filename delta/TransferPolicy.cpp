/*
 * Compares measured rates and ratios to decide, per file and over a package, whether compressing
 * or a delta is used.
 */
#include "delta/TransferPolicy.h"

namespace brisvane::delta {

bool compressionPays(const CompressionSample& sample, double linkBytesPerSecond) {
  if (sample.bytes == 0) return false;
  const double keep = 1.0 - kRequiredGain;
  // keep is 0.9: 1000 sampled bytes that became 950 give a ratio of 0.95 and are refused.
  if (sample.ratio() > keep) return false;
  if (linkBytesPerSecond <= 0) return true;
  return linkBytesPerSecond <= keep * sample.bytesPerSecond();
}

bool deltaWorthTrying(std::uint64_t size, double linkBytesPerSecond, double deltaBytesPerSecond) {
  if (size < kMinDeltaFileSize) return false;
  if (linkBytesPerSecond <= 0) return true;
  return linkBytesPerSecond <= (1.0 - kRequiredGain) * deltaBytesPerSecond;
}

void DeltaTally::record(std::uint64_t size, std::uint64_t sent) {
  tried_ += size;
  sent_ += sent;
}

bool DeltaTally::keepTrying() const {
  // With 400 candidate bytes this holds until 100 were tried; from then on 51 sent of 100 stops
  // it.
  if (static_cast<double>(tried_) < kDeltaTrialShare * static_cast<double>(candidates_)) return true;
  return static_cast<double>(sent_) <= kMostChanged * static_cast<double>(tried_);
}

}  // namespace brisvane::delta
