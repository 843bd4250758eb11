/*
 * Reads a descriptor in pieces of up to 1 MiB, giving each to the hash and, when asked, to the
 * output. copyIfMatches runs the same loop and compares the totals only after the copy is written.
 */
#include "sitecache/HashedCopy.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "signing/HostFileIo.h"

namespace brisvane {

std::optional<FileDigest> copyHashed(int from, int to) {
  std::vector<char> buffer(std::size_t{1} << 20);
  Sha256 sha;
  FileDigest digest;
  for (;;) {
    // digest.size doubles as the read offset, so after a short read the next one continues where
    // it stopped.
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(digest.size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    sha.update(buffer.data(), static_cast<std::size_t>(got));
    if (to >= 0 && !writeAll(to, buffer.data(), static_cast<std::size_t>(got))) return std::nullopt;
    digest.size += static_cast<unsigned long long>(got);
  }
  digest.sha256 = sha.finish();
  return digest;
}

bool copyIfMatches(int from, const FileDigest& expected, int to) {
  const std::optional<FileDigest> copied = copyHashed(from, to);
  return copied && copied->size == expected.size && copied->sha256 == expected.sha256;
}

}  // namespace brisvane
