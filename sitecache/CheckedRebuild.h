#pragma once

// A new file rebuilt from a base the site holds and a delta from the console, into
// an output descriptor, digested as it is written: it counts as received only when
// it is exactly the length and digest that the new manifest gives. Anything else
// (a base altered on the disk, a wrong or hostile delta) is a mismatch, and the
// caller discards the output and asks for the file whole. One thread.

#include <memory>
#include <span>

#include "delta/Patch.h"
#include "signing/Sha256.h"

namespace brisvane {

class CheckedRebuild {
 public:
  enum class Outcome { Going, Matched, Mismatch, BadDelta, WriteFailed };

  // Both descriptors must outlive the rebuild; the base is read with pread.
  CheckedRebuild(int baseFd, std::uint64_t baseSize, const FileDigest& expected, int outFd);
  CheckedRebuild(const CheckedRebuild&) = delete;
  CheckedRebuild& operator=(const CheckedRebuild&) = delete;
  ~CheckedRebuild();

  // The next part of the delta (`last` with its final part). Going while more may
  // come; every other outcome is final.
  [[nodiscard]] Outcome feed(std::span<const unsigned char> part, bool last);

 private:
  FileDigest expected_;
  int outFd_;
  Sha256 sha_;
  bool writeFailed_ = false;
  std::unique_ptr<delta::Patcher> patcher_;
  Outcome outcome_ = Outcome::Going;
};

}  // namespace brisvane
