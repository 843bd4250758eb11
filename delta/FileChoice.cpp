/*
 * Picks the cheapest way to send one file, in steps that each set the bar for the next. A
 * compression sample settles between compressed and whole, and the resulting cost becomes the
 * limit a delta must beat. If no delta is made or it does not pay, the earlier choice stands.
 */
#include "delta/FileChoice.h"

#include <unistd.h>

#include <cmath>

#include "delta/CompressionSampler.h"
#include "delta/Delta.h"
#include "delta/FileSource.h"
#include "delta/Signature.h"

namespace brisvane::delta {

namespace {

// The delta of the file against the site's signature, when it comes under `limit`
// bytes on the wire (compressed when `compress`).
std::optional<std::vector<unsigned char>> smallDelta(const FileFacts& file, std::span<const unsigned char> signature,
                                                     std::uint64_t limit, bool compress, Compressor& compressor) {
  const std::optional<LoadedSignature> loaded = LoadedSignature::load(signature, kMaxSignatureBytes);
  // The zero test keeps limit - 1 below from wrapping to a huge bound. The seek is needed because
  // fileSource reads from the current offset, unlike the sampler's pread.
  if (!loaded || limit == 0 || ::lseek(file.fd, 0, SEEK_SET) != 0) return std::nullopt;
  // An uncompressed delta may be larger than its compressed bound before compression.
  const std::uint64_t made = compress ? file.size : limit - 1;
  std::vector<unsigned char> delta;
  if (writeDelta(*loaded, fileSource(file.fd), made, [&delta](std::span<const unsigned char> bytes) {
        delta.insert(delta.end(), bytes.begin(), bytes.end());
        return true;
      }) != DeltaEnd::Made) {
    return std::nullopt;
  }
  if (compress) {
    std::optional<std::vector<unsigned char>> frame = compressor.compress(delta);
    if (!frame) return std::nullopt;
    delta = std::move(*frame);
  }
  // Judged on the final bytes, after any compression, since those are what the link carries.
  if (!deltaPays(delta.size(), limit)) return std::nullopt;
  return delta;
}

}  // namespace

std::optional<FileChoice> chooseSending(const FileFacts& file, const LinkFacts& link, DeltaTally& tally,
                                        Compressor& compressor) {
  FileChoice choice;
  // Returns before the descriptor is touched and leaves the tally as it was.
  if (file.siteHoldsIt) {
    choice.how = Sending::NotSent;
    return choice;
  }
  const std::optional<CompressionSample> sample = sampleCompression(file.fd, file.size, compressor);
  if (!sample) return std::nullopt;
  choice.compressed = compressionPays(*sample, link.bytesPerSecond);
  choice.how = choice.compressed ? Sending::Compressed : Sending::Whole;
  // Rounded up when estimated: a ratio of 0.5 on 1001 bytes counts as 501. This figure is also the
  // limit given to smallDelta.
  choice.wireBytes = choice.compressed
                         ? static_cast<std::uint64_t>(std::ceil(sample->ratio() * static_cast<double>(file.size)))
                         : file.size;

  if (!file.siteSignature || !tally.keepTrying() ||
      !deltaWorthTrying(file.size, link.bytesPerSecond, link.deltaBytesPerSecond)) {
    return choice;
  }
  const std::uint64_t signatureBytes = file.siteSignature->size();
  if (std::optional<std::vector<unsigned char>> delta =
          smallDelta(file, *file.siteSignature, choice.wireBytes, choice.compressed, compressor)) {
    choice.how = Sending::Delta;
    choice.wireBytes = delta->size();
    choice.delta = std::move(*delta);
  }
  // Recorded whether or not the delta won, with the signature's bytes added both times. A file of
  // 1000000 bytes, sent whole after a failed attempt with a 10000-byte signature, is recorded as
  // costing 1010000.
  tally.record(file.size, signatureBytes + choice.wireBytes);
  return choice;
}

}  // namespace brisvane::delta
