/*
 * Estimates how a file compresses by running the real compressor over up to three slices and
 * adding up bytes in, bytes out and time. Reads stay outside the timed part, so the seconds cover
 * compression alone. An empty file leaves the loop before any read.
 */
#include "delta/CompressionSampler.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace brisvane::delta {

namespace {

bool readAt(int fd, std::vector<unsigned char>& slice, std::uint64_t offset) {
  for (std::size_t done = 0; done < slice.size();) {
    const ssize_t got = ::pread(fd, slice.data() + done, slice.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // End of file inside a slice is a failure, because the reused vector could still hold bytes of
    // the previous slice.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<CompressionSample> sampleCompression(int fd, std::uint64_t size, Compressor& compressor) {
  CompressionSample sample;
  // The added one lets three slices cover a small file: 100 bytes give slices of 34, read at 0, 34
  // and 68, the last cut to 32.
  const std::uint64_t slice = std::min(kSampleSliceBytes, size / kSampleSlices + 1);
  std::vector<unsigned char> bytes;
  std::uint64_t previousEnd = 0;
  for (int index = 0; index < kSampleSlices; ++index) {
    // Evenly spread slices that never overlap: a small file is sampled once, whole.
    const std::uint64_t start =
        std::max(previousEnd, size <= slice ? 0 : (size - slice) * static_cast<std::uint64_t>(index) / (kSampleSlices - 1));
    if (start >= size) break;
    bytes.resize(static_cast<std::size_t>(std::min(slice, size - start)));
    if (!readAt(fd, bytes, start)) return std::nullopt;
    previousEnd = start + bytes.size();
    const auto begun = std::chrono::steady_clock::now();
    const auto frame = compressor.compress(bytes);
    sample.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    if (!frame) return std::nullopt;
    sample.bytes += bytes.size();
    sample.compressed += frame->size();
  }
  return sample;
}

}  // namespace brisvane::delta
