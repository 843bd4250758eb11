/*
 * Manages a folder of kept packages, each a subfolder named by a rising sequence that holds the
 * files and a record of them. Opening checks the folder, loads the entries that agree with their
 * records, removes the rest and trims to the limit. keep builds an entry under a temporary name,
 * renames it into place and trims again. entries_ mirrors the folder in sequence order: trimming
 * takes from the front, lookups walk from the back and answer from the records, and openFile goes
 * to the disk.
 */
#include "sitecache/PackageCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "common/Configuration.h"
#include "platform/fs/PathMapping.h"
#include "signing/HostFileIo.h"
#include "sitecache/HashedCopy.h"
#include "sitecache/TreeRemoval.h"

namespace brisvane {

namespace {

constexpr const char* kIndexName = "entry.txt";
constexpr const char* kEntryPrefix = "p";      // an entry in place
constexpr const char* kMakingPrefix = "new.";  // an entry being made
constexpr const char* kGoingPrefix = "old.";   // an entry being removed
// Enough for the largest 64-bit number, 18446744073709551615.
constexpr std::size_t kSequenceDigits = 20;
constexpr off_t kMaxIndexBytes = off_t{32} << 20;

std::string sequenceText(std::uint64_t sequence) {
  char text[kSequenceDigits + 1];
  std::snprintf(text, sizeof text, "%020llu", static_cast<unsigned long long>(sequence));
  return text;
}

// Accepts only the entry prefix followed by twenty digits that fit in 64 bits. Names starting with
// "new." or "old." fail here, which is how load tells leftovers from entries in place.
std::optional<std::uint64_t> entrySequence(std::string_view name) {
  if (!name.starts_with(kEntryPrefix) || name.size() != std::strlen(kEntryPrefix) + kSequenceDigits) return std::nullopt;
  name.remove_prefix(std::strlen(kEntryPrefix));
  std::uint64_t sequence = 0;
  const auto [stop, error] = std::from_chars(name.data(), name.data() + name.size(), sequence);
  if (error != std::errc() || stop != name.data() + name.size()) return std::nullopt;
  return sequence;
}

std::vector<std::string> folderNames(int folder) {
  std::vector<std::string> names;
  // closedir also closes the descriptor under the listing, so it gets a duplicate. The duplicate
  // shares its read position with the original, which is why the listing is rewound before it is
  // read.
  const int listed = ::dup(folder);
  if (listed < 0) return names;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return names;
  }
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

bool isRegularAt(int folder, const std::string& name, struct stat& info) {
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> readSmallFile(int folder, const char* name) {
  const platform::UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxIndexBytes) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t got = ::pread(file.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // A file that became shorter after the fstat gives 0 here, and is refused instead of being
    // returned with nulls at its end.
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return text;
}

// Opens the cache's own folder: a real folder, this user's, that no one else may write to.
platform::UniqueFd openOwnFolder(const std::string& hostFolder) {
  std::error_code ignored;
  // An error here needs no handling of its own: without the parent folder, the mkdir below fails
  // with something other than EEXIST.
  std::filesystem::create_directories(std::filesystem::path(hostFolder).parent_path(), ignored);
  if (::mkdir(hostFolder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  platform::UniqueFd folder(::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!folder || ::fstat(folder.get(), &info) != 0) return {};
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {};
  return folder;
}

}  // namespace

std::uint64_t PackageCache::Entry::bytes() const {
  std::uint64_t total = 0;
  for (const CachedFileRecord& file : files) total += file.size;
  return total;
}

std::optional<PackageCache> PackageCache::open(const std::string& hostFolder, std::uint64_t maxBytes) {
  platform::UniqueFd folder = openOwnFolder(hostFolder);
  if (!folder) return std::nullopt;
  PackageCache cache(std::move(folder), maxBytes);
  cache.load();
  cache.trim(maxBytes);
  return cache;
}

std::optional<PackageCache> PackageCache::openForSite(std::uint64_t maxBytes) {
  return open(platform::toHostFolderPath(kPackageCacheFolder), maxBytes);
}

void PackageCache::load() {
  for (const std::string& name : folderNames(folder_.get())) {
    const std::optional<std::uint64_t> sequence = entrySequence(name);
    std::optional<Entry> entry = sequence ? readEntry(name, *sequence) : std::nullopt;
    if (entry) {
      entries_.push_back(std::move(*entry));
    } else {
      // Half made, half removed, broken or nothing of ours: none of it is a base.
      (void)removeTreeAt(folder_.get(), name.c_str());
    }
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
}

// Compares presence, type and length of each recorded file with the disk, but does not hash the
// contents. A change that keeps the length passes, so the digests in the records say what was
// kept, not what is there now.
std::optional<PackageCache::Entry> PackageCache::readEntry(const std::string& name, std::uint64_t sequence) const {
  const platform::UniqueFd folder(::openat(folder_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return std::nullopt;
  const std::optional<std::string> text = readSmallFile(folder.get(), kIndexName);
  if (!text) return std::nullopt;
  std::optional<std::vector<CachedFileRecord>> files = parseCacheIndex(*text);
  if (!files) return std::nullopt;
  for (const CachedFileRecord& file : *files) {
    struct stat info {};
    if (!isRegularAt(folder.get(), file.name, info) || static_cast<std::uint64_t>(info.st_size) != file.size) {
      return std::nullopt;
    }
  }
  return Entry{sequence, std::move(*files)};
}

PackageCache::Kept PackageCache::keep(const std::string& packageHostFolder) {
  if (maxBytes_ == 0) {
    trim(0);
    return Kept::Disabled;
  }
  const platform::UniqueFd package(::open(packageHostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!package) return Kept::Failed;
  std::vector<std::string> names;
  std::uint64_t total = 0;
  for (std::string& name : folderNames(package.get())) {
    struct stat info {};
    // The record takes the name entry.txt inside the entry, so a package file of that name is left
    // out. A name that parseCacheIndex refuses would make the whole record unreadable.
    if (name == kIndexName || !isCacheableName(name) || !isRegularAt(package.get(), name, info)) continue;
    total += static_cast<std::uint64_t>(info.st_size);
    names.push_back(std::move(name));
  }
  // Checked before anything is written. trim removes from the oldest on until the sum fits, so a
  // package above the limit would push out every older entry and then go itself.
  if (total > maxBytes_) return Kept::TooLarge;

  // One above the newest: after entries 3 and 5 comes 6, which keeps entries_ in order when the
  // new one is appended.
  const std::uint64_t sequence = entries_.empty() ? 1 : entries_.back().sequence + 1;
  const std::string making = kMakingPrefix + sequenceText(sequence);
  const std::string placed = kEntryPrefix + sequenceText(sequence);
  (void)removeTreeAt(folder_.get(), making.c_str());
  if (::mkdirat(folder_.get(), making.c_str(), 0700) != 0) return Kept::Failed;
  Entry entry{sequence, {}};
  bool made = false;
  {
    const platform::UniqueFd folder(
        ::openat(folder_.get(), making.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    made = folder && fillEntry(package.get(), folder.get(), names, entry);
  }
  // In place only once every byte of it is on the disk; then the place itself.
  made = made && ::renameat(folder_.get(), making.c_str(), folder_.get(), placed.c_str()) == 0 &&
         ::fsync(folder_.get()) == 0;
  // Either name may be there, depending on whether a step up to the rename or the fsync after it
  // failed, so both are removed.
  if (!made) {
    (void)removeTreeAt(folder_.get(), making.c_str());
    (void)removeTreeAt(folder_.get(), placed.c_str());
    return Kept::Failed;
  }
  entries_.push_back(std::move(entry));
  trim(maxBytes_);
  return Kept::Kept;
}

// Links or copies each file, hashes and syncs it, and writes the record last, so that a record
// stands for files already on the disk. On failure it returns false and leaves the partial folder
// for keep to remove.
bool PackageCache::fillEntry(int package, int made, const std::vector<std::string>& names, Entry& entry) const {
  for (const std::string& name : names) {
    // A link costs nothing; a copy is made where the file system refuses one.
    platform::UniqueFd file;
    std::optional<FileDigest> digest;
    if (::linkat(package, name.c_str(), made, name.c_str(), 0) == 0) {
      // linkat without flags links a symbolic link itself rather than its target; O_NOFOLLOW then
      // makes this open fail, and the package is not kept.
      file.reset(::openat(made, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      struct stat info {};
      if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
      digest = copyHashed(file.get(), -1);
    } else {
      const platform::UniqueFd source(::openat(package, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      file.reset(::openat(made, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!source || !file) return false;
      digest = copyHashed(source.get(), file.get());
    }
    if (!digest || ::fsync(file.get()) != 0) return false;
    entry.files.push_back({name, digest->size, digest->sha256});
  }
  const std::string index = formatCacheIndex(entry.files);
  const platform::UniqueFd record(
      ::openat(made, kIndexName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Syncing the record does not cover its name in the folder, so the folder is synced as well,
  // after everything in it.
  return record && writeAll(record.get(), index.data(), index.size()) && ::fsync(record.get()) == 0 &&
         ::fsync(made) == 0;
}

// Removes the oldest entries until the recorded lengths fit: with 40, 30 and 50 under a limit of
// 90, the 40 goes and 80 remain.
void PackageCache::trim(std::uint64_t limit) {
  while (!entries_.empty() && bytes() > limit) {
    const std::string sequence = sequenceText(entries_.front().sequence);
    const std::string placed = kEntryPrefix + sequence;
    const std::string going = kGoingPrefix + sequence;
    // Out of place first, so a crash in the removal leaves nothing that reads as an entry.
    if (::renameat(folder_.get(), placed.c_str(), folder_.get(), going.c_str()) == 0) {
      (void)::fsync(folder_.get());
      (void)removeTreeAt(folder_.get(), going.c_str());
    } else {
      (void)removeTreeAt(folder_.get(), placed.c_str());
    }
    // Dropped from memory whether or not the removal worked, so the loop ends; the next open looks
    // at whatever is still on the disk.
    entries_.erase(entries_.begin());
  }
}

std::uint64_t PackageCache::bytes() const {
  std::uint64_t total = 0;
  for (const Entry& entry : entries_) total += entry.bytes();
  return total;
}

std::optional<CachedFile> PackageCache::find(std::string_view name, bool exact) const {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    for (const CachedFileRecord& file : entry->files) {
      // The sizes must be equal before strncasecmp runs, as name need not end in a null and the
      // comparison must stay inside it.
      const bool same = exact ? file.name == name
                              : file.name.size() == name.size() &&
                                    ::strncasecmp(file.name.data(), name.data(), name.size()) == 0;
      if (same) return CachedFile{file.name, file.size, file.sha256, entry->sequence};
    }
  }
  return std::nullopt;
}

std::optional<CachedFile> PackageCache::findByName(std::string_view name) const {
  if (std::optional<CachedFile> file = find(name, true)) return file;
  return find(name, false);
}

// Names play no part, so a file that the new package has renamed is still found.
std::optional<CachedFile> PackageCache::findByDigest(const FileDigest& digest) const {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    for (const CachedFileRecord& file : entry->files) {
      if (file.size == digest.size && file.sha256 == digest.sha256) {
        return CachedFile{file.name, file.size, file.sha256, entry->sequence};
      }
    }
  }
  return std::nullopt;
}

// A CachedFile carries its entry's sequence, not a path, so the folder name is rebuilt here. Once
// trim has removed that entry, the folder does not open and the result is an invalid descriptor.
platform::UniqueFd PackageCache::openFile(const CachedFile& file) const {
  const platform::UniqueFd folder(::openat(folder_.get(), (kEntryPrefix + sequenceText(file.entry)).c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return {};
  platform::UniqueFd opened(::openat(folder.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!opened || ::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return opened;
}

}  // namespace brisvane
