/*
 * Runs the input in turn through a patcher, a signature loader with its delta writer, and a
 * decompressor, and returns the first fault found. The other side of each operation is a
 * pseudo-random file from a constant seed, so the same input meets the same data on each run.
 * Input that a parser refuses is a good outcome; a broken bound, an unfinished patch or a lost
 * source is a fault.
 */
#include "fuzz/checks/FuzzChecks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "delta/Compression.h"
#include "delta/Delta.h"
#include "delta/Patch.h"
#include "delta/Signature.h"
#include "platform/sync/UniqueFd.h"

namespace fuzzchecks {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kBaseSize = 64 << 10;
constexpr std::uint64_t kMaxOutput = 96 << 10;

Bytes fixedBytes(std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(kBaseSize);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

platform::UniqueFd memoryFile(const Bytes& bytes) {
  platform::UniqueFd fd(::memfd_create("fuzz-base", MFD_CLOEXEC));
  // A short write drops the file, because the patcher is told the full base size and must not meet
  // a shorter file.
  if (fd && ::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fd.reset();
  return fd;
}

std::string checkPatch(std::span<const unsigned char> delta) {
  static const Bytes base = fixedBytes(1);
  const platform::UniqueFd fd = memoryFile(base);
  if (!fd) return {};
  std::uint64_t handed = 0;
  brisvane::delta::Patcher patcher(fd.get(), base.size(), kMaxOutput, [&handed](std::span<const unsigned char> bytes) {
    handed += bytes.size();
    return true;
  });
  // Two feeds make the patcher carry its state across a cut: 5 bytes go in as 2 and 3. If the
  // first half ends in anything but Going or Done, that ending stands and the rest is not fed.
  const std::size_t half = delta.size() / 2;
  brisvane::delta::PatchEnd end = patcher.feed(delta.first(half), false);
  if (end == brisvane::delta::PatchEnd::Going || end == brisvane::delta::PatchEnd::Done) {
    end = patcher.feed(delta.subspan(half), true);
  }
  if (end == brisvane::delta::PatchEnd::Going) return "a patch given its last part still waits for more";
  // The callback keeps its own count, so written() must agree with the bytes really handed out.
  if (handed > kMaxOutput || patcher.written() != handed) return "a patch wrote past its bound";
  return {};
}

std::string checkSignature(std::span<const unsigned char> bytes) {
  const auto loaded = brisvane::delta::LoadedSignature::load(bytes, bytes.size());
  if (!loaded) return {};
  if (loaded->blockLength() < brisvane::delta::kMinBlockLength || loaded->blockLength() > brisvane::delta::kMaxBlockLength) {
    return "a signature of a refused block length was loaded";
  }
  static const Bytes newer = fixedBytes(2);
  std::size_t offset = 0;
  std::uint64_t handed = 0;
  const auto end = brisvane::delta::writeDelta(
      *loaded,
      [&offset](std::span<unsigned char> buffer) {
        // The count falls to 0 once all 64 KiB are read, which ends the source. No failure is ever
        // returned from here, so SourceFailed below is a fault.
        const std::size_t count = std::min(buffer.size(), newer.size() - offset);
        std::copy_n(newer.data() + offset, count, buffer.data());
        offset += count;
        return static_cast<long>(count);
      },
      kBaseSize, [&handed](std::span<const unsigned char> made) {
        handed += made.size();
        return true;
      });
  if (handed > kBaseSize) return "a delta went past its bound";
  if (end == brisvane::delta::DeltaEnd::SourceFailed) return "a delta lost its source";
  return {};
}

std::string checkFrame(std::span<const unsigned char> bytes) {
  brisvane::delta::Decompressor decompressor;
  const auto piece = decompressor.decompress(bytes, kBaseSize);
  if (piece && piece->size() > kBaseSize) return "a frame decompressed past its bound";
  return {};
}

}  // namespace

std::string checkDeltaInput(std::string_view bytes) {
  const std::span<const unsigned char> input(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  for (auto check : {checkPatch, checkSignature, checkFrame}) {
    if (std::string fault = check(input); !fault.empty()) return fault;
  }
  return {};
}

}  // namespace fuzzchecks
