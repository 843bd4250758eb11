#pragma once

// Reading a file once for both its digest and, optionally, a copy of it: what the
// digest describes is exactly what was written. Host descriptors, read from offset
// 0 with pread so their offsets are left alone; any thread.

#include <optional>

#include "signing/Sha256.h"

namespace brisvane {

// The digest and length of everything in `from`, each byte also written to `to`
// unless it is -1; none when a read or a write fails.
[[nodiscard]] std::optional<FileDigest> copyHashed(int from, int to);

// Copies `from` into `to` and says whether it was exactly `size` bytes of
// `digest`: a copy that is not stays the caller's to discard.
[[nodiscard]] bool copyIfMatches(int from, const FileDigest& expected, int to);

}  // namespace brisvane
