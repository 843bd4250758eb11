#include "delta/Signature.h"

#include <algorithm>

#include "delta/FileSource.h"

namespace brisvane::delta {

namespace {

constexpr std::size_t kHeaderLength = 12;
constexpr std::size_t kWeakLength = 4;

std::uint32_t bigEndian(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

// MD4 signatures are refused: MD4 collides on demand.
bool strongSumIsBlake2(std::uint32_t magic) { return magic == RS_BLAKE2_SIG_MAGIC || magic == RS_RK_BLAKE2_SIG_MAGIC; }

}  // namespace

std::optional<SignatureShape> signatureShape(std::uint64_t size) {
  rs_magic_number magic = RS_RK_BLAKE2_SIG_MAGIC;
  std::size_t blockLength = 0;
  // librsync's "minimum": the shortest sum safe against chance collisions. A wrong
  // match would still be caught by the file's digest, at the cost of sending it whole.
  std::size_t strongLength = static_cast<std::size_t>(-1);
  if (rs_sig_args(static_cast<rs_long_t>(size), &magic, &blockLength, &strongLength) != RS_DONE) return std::nullopt;
  strongLength = std::clamp<std::size_t>(strongLength, kMinStrongLength, kMaxStrongLength);
  // A signature crosses the link before anyone knows whether its delta pays: blocks
  // long enough that it costs at most a hundredth of its file keep a file that
  // changed whole within a percent of sending it whole (librsync's square root
  // would make a small file's signature a twentieth of it). Longer blocks only make
  // the chance of a wrong match smaller.
  blockLength = std::max(blockLength, (4 + strongLength) * kSignatureShareInverse);
  blockLength = std::clamp<std::size_t>(blockLength, kMinBlockLength, kMaxBlockLength);
  return SignatureShape{blockLength, strongLength};
}

std::optional<std::vector<unsigned char>> makeSignature(const ByteSource& base, std::uint64_t size) {
  const std::optional<SignatureShape> shape = signatureShape(size);
  if (!shape) return std::nullopt;
  quietLibrsync();
  const UniqueJob job(rs_sig_begin(shape->blockLength, shape->strongLength, RS_RK_BLAKE2_SIG_MAGIC));
  if (!job) return std::nullopt;
  std::vector<unsigned char> signature;
  const JobEnd end = runJob(job.get(), base, [&signature](std::span<const unsigned char> bytes) {
    signature.insert(signature.end(), bytes.begin(), bytes.end());
    return true;
  });
  if (end != JobEnd::Done) return std::nullopt;
  return signature;
}

std::optional<std::vector<unsigned char>> makeFileSignature(int fd) {
  const std::optional<std::uint64_t> size = fileSize(fd);
  if (!size) return std::nullopt;
  return makeSignature(fileSource(fd), *size);
}

std::optional<LoadedSignature> LoadedSignature::load(std::span<const unsigned char> bytes, std::size_t maxBytes) {
  if (bytes.size() < kHeaderLength || bytes.size() > maxBytes) return std::nullopt;
  const std::uint32_t magic = bigEndian(bytes.data());
  const std::uint32_t blockLength = bigEndian(bytes.data() + 4);
  const std::uint32_t strongLength = bigEndian(bytes.data() + 8);
  if (!strongSumIsBlake2(magic)) return std::nullopt;
  if (blockLength < kMinBlockLength || blockLength > kMaxBlockLength) return std::nullopt;
  if (strongLength < kMinStrongLength || strongLength > kMaxStrongLength) return std::nullopt;
  if ((bytes.size() - kHeaderLength) % (kWeakLength + strongLength) != 0) return std::nullopt;

  quietLibrsync();
  rs_signature_t* loaded = nullptr;
  const UniqueJob job(rs_loadsig_begin(&loaded));
  if (!job) return std::nullopt;
  std::size_t offset = 0;
  const JobEnd end = runJob(
      job.get(),
      [&](std::span<unsigned char> buffer) {
        const std::size_t count = std::min(buffer.size(), bytes.size() - offset);
        std::copy_n(bytes.data() + offset, count, buffer.data());
        offset += count;
        return static_cast<long>(count);
      },
      [](std::span<const unsigned char> made) { return made.empty(); });
  UniqueSumset sums(loaded);
  if (end != JobEnd::Done || !sums) return std::nullopt;
  if (rs_build_hash_table(sums.get()) != RS_DONE) return std::nullopt;
  return LoadedSignature(std::move(sums), blockLength);
}

}  // namespace brisvane::delta
