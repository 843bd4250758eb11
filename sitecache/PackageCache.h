#pragma once

// The packages a site installed, kept so that the next update can send only what
// changed: each one an entry of its files, under the site's machine root, the
// oldest going first once they outgrow the cache's size. What is kept is only ever
// a base: a delta rebuilt on it, or a file taken from it because its digest is the
// one a new manifest wants, counts only once it matches that manifest's digest
// (HashedCopy.h, CheckedRebuild.h), so a kept file that was altered on the disk
// costs a file sent whole, never a wrong one.
//
// Crash-safe: an entry is made under a name of its own and renamed into place once
// its files and its record are on the disk, and goes by a rename before its files
// are removed; opening the cache removes whatever a crash left half made or half
// removed. Nothing is followed through a symbolic link. One thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync/UniqueFd.h"
#include "signing/Sha256.h"
#include "sitecache/CacheIndex.h"

namespace brisvane {

// A file of a kept package.
struct CachedFile {
  std::string name;
  std::uint64_t size = 0;
  Sha256Digest sha256{};  // when it was kept: to be checked again where it matters
  std::uint64_t entry = 0;
};

class PackageCache {
 public:
  // The cache at a host folder (made, mode 0700, when missing), no larger than
  // maxBytes (0: it keeps nothing and empties itself). None when the folder is not
  // a real folder of this user that nobody else may write to, or cannot be made.
  [[nodiscard]] static std::optional<PackageCache> open(const std::string& hostFolder, std::uint64_t maxBytes);
  // The site's own: kPackageCacheFolder (common/Configuration.h) under its machine root.
  [[nodiscard]] static std::optional<PackageCache> openForSite(std::uint64_t maxBytes);

  enum class Kept { Kept, Disabled, TooLarge, Failed };
  // Keeps the regular files at the top of the host folder as the newest entry, then
  // removes the oldest until the cache fits. A package larger than the whole cache,
  // or one that cannot be written, is not kept and leaves nothing behind.
  Kept keep(const std::string& packageHostFolder);

  // The newest kept file of that name (the exact name first, else one that differs
  // only in ASCII case, as the site's files are matched).
  [[nodiscard]] std::optional<CachedFile> findByName(std::string_view name) const;
  // The newest kept file that had this digest and length when it was kept.
  [[nodiscard]] std::optional<CachedFile> findByDigest(const FileDigest& digest) const;
  // The kept file, for reading; invalid when it is gone or not a regular file.
  [[nodiscard]] platform::UniqueFd openFile(const CachedFile& file) const;

  [[nodiscard]] std::uint64_t bytes() const;
  [[nodiscard]] std::size_t entryCount() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t sequence = 0;
    std::vector<CachedFileRecord> files;
    [[nodiscard]] std::uint64_t bytes() const;
  };

  PackageCache(platform::UniqueFd folder, std::uint64_t maxBytes) : folder_(std::move(folder)), maxBytes_(maxBytes) {}
  void load();
  [[nodiscard]] std::optional<Entry> readEntry(const std::string& name, std::uint64_t sequence) const;
  [[nodiscard]] bool fillEntry(int package, int made, const std::vector<std::string>& names, Entry& entry) const;
  void trim(std::uint64_t limit);
  [[nodiscard]] std::optional<CachedFile> find(std::string_view name, bool exact) const;

  platform::UniqueFd folder_;
  std::uint64_t maxBytes_;
  std::vector<Entry> entries_;  // oldest first
};

}  // namespace brisvane
