/*
 * Chains the library's three steps for the tests: signatureOf reads a base through memorySource,
 * deltaOf loads that signature and collects the delta of the new bytes, and patch applies the
 * delta to the base in a memoryFile. Failures come back as empty bytes, an empty descriptor or a
 * PatchEnd, so a test should check for them before it compares contents. The generated data
 * depends only on size and seed, which makes a failing run repeatable.
 */
#pragma once

// Bytes to diff and patch: seeded noise, text, edits of them, and a base file held
// in memory behind a descriptor, as the patch reads a site's copy.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "delta/Delta.h"
#include "delta/Patch.h"
#include "delta/Signature.h"
#include "platform/sync/UniqueFd.h"

namespace deltatesting {

using Bytes = std::vector<unsigned char>;

inline Bytes noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// Lines of words: compresses, and shifts when edited.
inline Bytes text(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"site", "console", "package", "update", "install", "backup", "version", "setup"};
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    const std::string word = kWords[random() % 8];
    bytes.insert(bytes.end(), word.begin(), word.end());
    bytes.push_back(random() % 9 == 0 ? '\n' : ' ');
  }
  // The last word may run past the wanted size, so the surplus is cut off.
  bytes.resize(size);
  return bytes;
}

// Works on a copy and never changes the length: whatever would reach past the end is dropped.
inline Bytes replaced(Bytes bytes, std::size_t at, const Bytes& with) {
  for (std::size_t i = 0; i < with.size() && at + i < bytes.size(); ++i) bytes[at + i] = with[i];
  return bytes;
}

// Position 0 prepends and the full size appends; a larger position is not allowed.
inline Bytes inserted(Bytes bytes, std::size_t at, const Bytes& with) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
  return bytes;
}

// The source only views the bytes, so they must outlive it. The offset is shared, so copies of the
// returned function continue from one common position.
inline brisvane::delta::ByteSource memorySource(std::span<const unsigned char> bytes) {
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes, offset](std::span<unsigned char> buffer) {
    // At the end this comes to 0, which tells the reader that there is no more.
    const std::size_t count = std::min(buffer.size(), bytes.size() - *offset);
    std::copy_n(bytes.data() + *offset, count, buffer.data());
    *offset += count;
    return static_cast<long>(count);
  };
}

// A file in memory with these bytes, at offset 0.
inline platform::UniqueFd memoryFile(std::span<const unsigned char> bytes) {
  platform::UniqueFd fd(memfd_create("delta-base", MFD_CLOEXEC));
  // A write may take fewer bytes than offered, so the loop goes on from where it stopped. It is
  // skipped when the file could not be created.
  for (std::size_t done = 0; fd && done < bytes.size();) {
    const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (put <= 0) return {};
    done += static_cast<std::size_t>(put);
  }
  // The writes left the offset at the end, where a plain read would find nothing.
  if (fd) ::lseek(fd.get(), 0, SEEK_SET);
  return fd;
}

inline Bytes signatureOf(const Bytes& base) {
  auto signature = brisvane::delta::makeSignature(memorySource(base), base.size());
  return signature ? *signature : Bytes{};
}

inline Bytes deltaOf(const Bytes& base, const Bytes& newer) {
  const Bytes signature = signatureOf(base);
  auto loaded = brisvane::delta::LoadedSignature::load(signature, signature.size());
  Bytes delta;
  if (!loaded) return delta;
  const auto end = brisvane::delta::writeDelta(*loaded, memorySource(newer), UINT64_MAX,
                                               [&delta](std::span<const unsigned char> bytes) {
                                                 delta.insert(delta.end(), bytes.begin(), bytes.end());
                                                 return true;
                                               });
  // Drops a half-written delta, so that empty bytes always mean failure to the caller.
  if (end != brisvane::delta::DeltaEnd::Made) delta.clear();
  return delta;
}

// What patching `base` with `delta`, fed in parts of `partSize`, gave and made.
struct Patched {
  brisvane::delta::PatchEnd end = brisvane::delta::PatchEnd::Going;
  Bytes output;
};

inline Patched patch(const Bytes& base, const Bytes& delta, std::uint64_t maxOutput, std::size_t partSize = 1 << 16) {
  const platform::UniqueFd baseFd = memoryFile(base);
  Patched patched;
  // The patcher gets a bare descriptor number and a reference to patched. Both are declared before
  // it and so outlive it.
  brisvane::delta::Patcher patcher(baseFd.get(), base.size(), maxOutput, [&patched](std::span<const unsigned char> bytes) {
    patched.output.insert(patched.output.end(), bytes.begin(), bytes.end());
    return true;
  });
  std::size_t offset = 0;
  // The body runs at least once, so even an empty delta is fed, with last set. A partSize of 0
  // would never advance.
  do {
    const std::size_t count = std::min(partSize, delta.size() - offset);
    // A delta of 10 bytes in parts of 7 is fed as 7 with last false, then 3 with last true.
    const bool last = offset + count == delta.size();
    patched.end = patcher.feed(std::span<const unsigned char>(delta).subspan(offset, count), last);
    offset += count;
    // Bytes after the delta's end are fed too: the patcher must refuse them.
  } while ((patched.end == brisvane::delta::PatchEnd::Going || patched.end == brisvane::delta::PatchEnd::Done) &&
           offset < delta.size());
  return patched;
}

}  // namespace deltatesting
