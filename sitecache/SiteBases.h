#pragma once

// What a site can offer for a file of a new manifest instead of receiving it whole:
// a copy of the very file (the same digest) from its kept packages or its installed
// product, or a base of the same name for a delta, with the base's signature. The
// copy counts only when it reads to the wanted digest; a base is only a base (see
// CheckedRebuild). The kept packages come first (newest first), then the installed
// product. The session's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync/UniqueFd.h"
#include "signing/Sha256.h"
#include "sitecache/PackageCache.h"

namespace brisvane {

// A file a new manifest lists.
struct WantedFile {
  std::string name;
  FileDigest digest;
};

struct DeltaBase {
  enum class From { Cache, Installed };
  platform::UniqueFd fd;
  std::uint64_t size = 0;
  std::vector<unsigned char> signature;
  From from = From::Cache;
};

class SiteBases {
 public:
  // Either may be missing: no cache, or no installed product (a host folder).
  SiteBases(const PackageCache* cache, std::optional<std::string> productHostFolder)
      : cache_(cache), product_(std::move(productHostFolder)) {}

  // Copies a held file with the wanted digest into `out` (at its start), and says
  // whether it did: false leaves `out` empty, and the file is to be received.
  [[nodiscard]] bool copyHeld(const WantedFile& wanted, int out) const;

  // A base of that name for a delta, none when the site holds none or its signature
  // cannot be made.
  [[nodiscard]] std::optional<DeltaBase> baseFor(std::string_view name) const;

 private:
  [[nodiscard]] platform::UniqueFd openInstalled(std::string_view name) const;

  const PackageCache* cache_;
  std::optional<std::string> product_;
};

}  // namespace brisvane
