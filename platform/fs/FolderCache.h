#pragma once

// The folders below the drives as this process has seen them, so that a path is
// matched without going to the disk for each component.
//
// Each folder that a path goes through is read once (its names, and which of them
// are folders) and watched from then on: each lookup first applies the kernel's
// queued notifications, so a name created, removed or renamed by any process of
// this host, or behind the layer's back, is seen by the next lookup. A folder that
// goes away or is renamed takes what is known below it along; a lost notification
// drops everything. Only local file systems are held (another host writing to a
// network file system sends no notification here), at most kMaxFolders folders
// and kMaxNames names; past that the cache starts again. Something mounted over a
// folder already held is not noticed.
//
// Any thread: a lookup holds the one lock, so lookups of other threads wait for
// it; nothing inside waits otherwise (only what the kernel has already queued is
// read). A child made by fork starts with an empty cache of its own.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/fs/FolderWatch.h"
#include "platform/sync/NoDestructor.h"

namespace platform {

// How far a path was matched: the drive folder and the first `matched`
// components, as the disk spells them.
struct FolderMatch {
  std::string hostPath;
  std::size_t matched;
  bool missing;  // component `matched` names nothing: it and those after it are new names
};

class FolderCache {
 public:
  static constexpr std::size_t kMaxFolders = 512;
  static constexpr std::size_t kMaxNames = std::size_t{1} << 18;

  // The one cache of the process.
  [[nodiscard]] static FolderCache& instance();

  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;
  ~FolderCache();

  // Matches that see the folders as they were at one moment: what changed is
  // applied once, when the lookup is made, and the cache stays locked until it
  // goes. A thread holds at most one lookup at a time.
  class Lookup {
   public:
    explicit Lookup(FolderCache& cache);

    // Matches components below driveFolder, each exactly, else without regard to
    // case (the first in byte order), as far as held folders reach: it stops after
    // an entry that is not a real folder (a link is followed on disk) or whose
    // folder cannot be held. nullopt when driveFolder itself cannot be held.
    [[nodiscard]] std::optional<FolderMatch> match(const std::string& driveFolder,
                                                   const std::vector<std::string>& components);

   private:
    FolderCache& cache_;
    std::unique_lock<std::mutex> lock_;
    bool ready_;
  };

  // The folders held now (for tests).
  [[nodiscard]] std::size_t folderCount();

 private:
  struct Folder;
  friend class NoDestructor<FolderCache>;

  FolderCache();
  // Applies what changed since the last call; false when nothing can be held.
  [[nodiscard]] bool catchUp();
  void apply(const FolderChange& change, bool& lost);
  [[nodiscard]] Folder* root(const std::string& path);
  [[nodiscard]] Folder* child(Folder& parent, const std::string& name, const std::string& path);
  // The folder at path, read and watched; nullptr when it cannot be held, with
  // never set when it is not worth trying again until its name changes (a remote
  // file system, a folder already held through another path, too many names).
  [[nodiscard]] std::unique_ptr<Folder> read(const std::string& path, bool followLink, bool& never);
  void drop(Folder& folder);
  void forget(Folder& folder) noexcept;
  void clear() noexcept;

  static void lockForFork() noexcept;
  static void unlockAfterFork() noexcept;
  static void resetInChild() noexcept;

  std::mutex mutex_;
  std::optional<FolderWatch> watch_;  // guarded by mutex_, as is everything below
  bool unavailable_ = false;          // the kernel gave no notification instance
  UINT codePage_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Folder>> roots_;
  std::unordered_set<std::string> neverHeldRoots_;  // drive folders read() gave up on for good
  std::unordered_map<int, Folder*> byWatch_;
  std::size_t nameCount_ = 0;
};

}  // namespace platform
