#pragma once

// The record of one kept package: each file's name, length and SHA-256, one line a
// file ("<64 hex digits> <length> <name>"). It is the last thing written into an
// entry, so an entry without a whole record is one a crash broke off. The record is
// read back from the disk, so it is read strictly: a bad line refuses the whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signing/Sha256.h"

namespace brisvane {

struct CachedFileRecord {
  std::string name;
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

// A name that can stand in a record and in an entry folder: bare, printable.
[[nodiscard]] bool isCacheableName(std::string_view name);

[[nodiscard]] std::string formatCacheIndex(const std::vector<CachedFileRecord>& files);
[[nodiscard]] std::optional<std::vector<CachedFileRecord>> parseCacheIndex(std::string_view text);

}  // namespace brisvane
