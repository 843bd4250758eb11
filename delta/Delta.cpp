/*
 * Runs a librsync delta job over the newer file, holds its output to a byte limit, and translates
 * the job's end into a DeltaEnd.
 */
#include "delta/Delta.h"

namespace brisvane::delta {

DeltaEnd writeDelta(const LoadedSignature& base, const ByteSource& newer, std::uint64_t maxBytes,
                    const ByteSink& sink, std::uint64_t* length) {
  quietLibrsync();
  const UniqueJob job(rs_delta_begin(base.sums()));
  if (!job) return DeltaEnd::Failed;
  std::uint64_t made = 0;
  bool tooLarge = false;
  const JobEnd end = runJob(job.get(), newer, [&](std::span<const unsigned char> bytes) {
    // The subtraction cannot wrap, because made grows only by batches that fit and so stays within
    // maxBytes.
    if (bytes.size() > maxBytes - made) {
      tooLarge = true;
      return false;
    }
    made += bytes.size();
    return sink(bytes);
  });
  if (length != nullptr) *length = made;
  switch (end) {
    case JobEnd::Done: return DeltaEnd::Made;
    case JobEnd::SourceFailed: return DeltaEnd::SourceFailed;
    // The callback returns false both at the limit and when the caller's sink refuses; the flag
    // tells them apart.
    case JobEnd::SinkRefused: return tooLarge ? DeltaEnd::TooLarge : DeltaEnd::Failed;
    case JobEnd::Corrupt: return DeltaEnd::Failed;
  }
  return DeltaEnd::Failed;
}

}  // namespace brisvane::delta
