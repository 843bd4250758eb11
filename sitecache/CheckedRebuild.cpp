/*
 * Passes delta parts to a patcher whose output goes through one callback, which hashes each piece
 * and then writes it to the descriptor. When the patcher reports that it is done, the length and
 * digest are compared with the expected ones. The outcome leaves Going once and then stays, so
 * later parts no longer reach the patcher.
 */
#include "sitecache/CheckedRebuild.h"

#include "signing/HostFileIo.h"

namespace brisvane {

// The callback captures this, so the object must stay where it was built; the deleted copy
// operations see to that.
CheckedRebuild::CheckedRebuild(int baseFd, std::uint64_t baseSize, const FileDigest& expected, int outFd)
    : expected_(expected), outFd_(outFd) {
  // The new file's length bounds what the delta may make.
  patcher_ = std::make_unique<delta::Patcher>(baseFd, baseSize, expected.size,
                                              [this](std::span<const unsigned char> bytes) {
                                                sha_.update(bytes.data(), bytes.size());
                                                if (writeAll(outFd_, reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
                                                  return true;
                                                }
                                                // Remembered so that feed can tell a failed write
                                                // from another cause when the patcher ends with
                                                // SinkFailed.
                                                writeFailed_ = true;
                                                return false;
                                              });
}

CheckedRebuild::~CheckedRebuild() = default;

CheckedRebuild::Outcome CheckedRebuild::feed(std::span<const unsigned char> part, bool last) {
  if (outcome_ != Outcome::Going) return outcome_;
  switch (patcher_->feed(part, last)) {
    case delta::PatchEnd::Going:
      return outcome_;
    case delta::PatchEnd::Done:
      // The length is compared first, so a wrong one is a mismatch without finishing the digest.
      outcome_ = patcher_->written() == expected_.size && sha_.finish() == expected_.sha256 ? Outcome::Matched
                                                                                            : Outcome::Mismatch;
      return outcome_;
    case delta::PatchEnd::TooLarge:
    case delta::PatchEnd::BaseFailed:
      outcome_ = Outcome::Mismatch;
      return outcome_;
    case delta::PatchEnd::SinkFailed:
      outcome_ = writeFailed_ ? Outcome::WriteFailed : Outcome::Mismatch;
      return outcome_;
    case delta::PatchEnd::BadDelta:
      outcome_ = Outcome::BadDelta;
      return outcome_;
  }
  return outcome_;
}

}  // namespace brisvane
