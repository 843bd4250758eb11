#include "platform/fs/FolderCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/fs/FolderNames.h"
#include "platform/sync/NoDestructor.h"
#include "platform/sync/UniqueFd.h"
#include "platform/text/CodePage.h"

namespace platform {

struct FolderCache::Folder {
  Folder(std::string folderPath, int folderWatch, UINT codePage)
      : path(std::move(folderPath)), watch(folderWatch), names(codePage) {}

  std::string path;
  int watch;
  FolderNames names;
  Folder* parent = nullptr;
  std::string nameInParent;
  std::unordered_map<std::string, std::unique_ptr<Folder>> children;  // by their names here
  std::unordered_set<std::string> neverHeld;  // sub-folders read() gave up on until their names change
};

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// File systems where every change to a folder is made through this kernel, so its
// notifications tell all.
bool changesAreAllNotified(int folderFd) {
  constexpr std::uint32_t kZfs = 0x2FC12FC1;
  constexpr std::uint32_t kBcachefs = 0xCA451A4E;
  constexpr std::array<std::uint32_t, 9> kLocal{EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC,  BTRFS_SUPER_MAGIC,     TMPFS_MAGIC,
                                                RAMFS_MAGIC,      F2FS_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC, kZfs,
                                                kBcachefs};
  struct statfs info {};
  if (fstatfs(folderFd, &info) != 0) return false;
  const auto type = static_cast<std::uint32_t>(info.f_type);
  for (const std::uint32_t local : kLocal) {
    if (type == local) return true;
  }
  return false;
}

FolderNames::Kind kindOf(int dirFd, const dirent& entry) {
  if (entry.d_type == DT_DIR) return FolderNames::Kind::Folder;
  if (entry.d_type != DT_UNKNOWN) return FolderNames::Kind::Other;
  struct stat info {};
  if (fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
    return FolderNames::Kind::Folder;
  }
  return FolderNames::Kind::Other;
}

bool isDots(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

}  // namespace

FolderCache& FolderCache::instance() {
  // Never destroyed: a thread still mapping paths at exit must find it whole.
  static NoDestructor<FolderCache> cache;
  return *cache;
}

FolderCache::FolderCache() : codePage_(platform::activeCodePage()) {
  // The notification queue would be shared with a forked child: whichever read it
  // first would take the other's news. The child forgets instead.
  pthread_atfork(&FolderCache::lockForFork, &FolderCache::unlockAfterFork, &FolderCache::resetInChild);
}

FolderCache::~FolderCache() = default;

void FolderCache::lockForFork() noexcept { instance().mutex_.lock(); }

void FolderCache::unlockAfterFork() noexcept { instance().mutex_.unlock(); }

void FolderCache::resetInChild() noexcept {
  FolderCache& cache = instance();
  cache.clear();
  cache.unavailable_ = false;
  cache.mutex_.unlock();
}

FolderCache::Lookup::Lookup(FolderCache& cache) : cache_(cache), lock_(cache.mutex_), ready_(cache.catchUp()) {}

std::optional<FolderMatch> FolderCache::Lookup::match(const std::string& driveFolder,
                                                      const std::vector<std::string>& components) {
  if (!ready_) return std::nullopt;
  Folder* folder = cache_.root(driveFolder);
  if (folder == nullptr) return std::nullopt;
  FolderMatch result{folder->path, 0, false};
  for (const std::string& component : components) {
    const FolderNames::Entry* entry = folder->names.match(component);
    if (entry == nullptr) {
      result.missing = true;
      return result;
    }
    result.hostPath += '/';
    result.hostPath += entry->name;
    ++result.matched;
    if (result.matched == components.size() || entry->kind != FolderNames::Kind::Folder) return result;
    folder = cache_.child(*folder, entry->name, result.hostPath);
    if (folder == nullptr) return result;
  }
  return result;
}

std::size_t FolderCache::folderCount() {
  const std::lock_guard lock(mutex_);
  return byWatch_.size();
}

bool FolderCache::catchUp() {
  if (watch_ && !byWatch_.empty()) {
    bool lost = false;
    if (!watch_->changes([&](const FolderChange& change) { apply(change, lost); })) lost = true;
    if (lost) clear();
  }
  if (codePage_ != platform::activeCodePage() || byWatch_.size() > kMaxFolders || nameCount_ > kMaxNames) clear();
  if (!watch_ && !unavailable_) {
    watch_ = FolderWatch::open();
    unavailable_ = !watch_;
  }
  return watch_.has_value();
}

void FolderCache::apply(const FolderChange& change, bool& lost) {
  if (change.kind == FolderChange::Kind::Lost) {
    lost = true;
    return;
  }
  const auto found = byWatch_.find(change.watch);
  if (lost || found == byWatch_.end()) return;
  Folder& folder = *found->second;
  if (change.kind == FolderChange::Kind::FolderGone) {
    drop(folder);
    return;
  }
  const std::string name(change.name);
  const std::size_t before = folder.names.size();
  if (change.kind == FolderChange::Kind::NameAdded) {
    folder.names.add(name, change.isFolder ? FolderNames::Kind::Folder : FolderNames::Kind::Other);
  } else {
    folder.names.remove(name);
  }
  nameCount_ = nameCount_ - before + folder.names.size();
  folder.neverHeld.erase(name);
  // Whatever was known below that name belongs to a folder that is no longer there.
  if (const auto below = folder.children.find(name); below != folder.children.end()) drop(*below->second);
}

FolderCache::Folder* FolderCache::root(const std::string& path) {
  if (const auto found = roots_.find(path); found != roots_.end()) return found->second.get();
  if (neverHeldRoots_.contains(path)) return nullptr;
  bool never = false;
  std::unique_ptr<Folder> folder = read(path, true, never);
  if (never && neverHeldRoots_.size() < kMaxFolders) neverHeldRoots_.insert(path);
  if (!folder) return nullptr;
  Folder* held = folder.get();
  roots_.emplace(path, std::move(folder));
  return held;
}

FolderCache::Folder* FolderCache::child(Folder& parent, const std::string& name, const std::string& path) {
  if (const auto found = parent.children.find(name); found != parent.children.end()) return found->second.get();
  if (parent.neverHeld.contains(name)) return nullptr;
  bool never = false;
  std::unique_ptr<Folder> folder = read(path, false, never);
  if (never) parent.neverHeld.insert(name);
  if (!folder) return nullptr;
  folder->parent = &parent;
  folder->nameInParent = name;
  Folder* held = folder.get();
  parent.children.emplace(name, std::move(folder));
  return held;
}

std::unique_ptr<FolderCache::Folder> FolderCache::read(const std::string& path, bool followLink, bool& never) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
  if (!fd) return nullptr;
  if (!changesAreAllNotified(fd.get())) {
    never = true;
    return nullptr;
  }
  // Watching before reading: a change made while the names are read is both in
  // the names and in the queue, and applying it again changes nothing.
  const std::optional<int> watch = watch_->add(fd.get(), path);
  if (!watch) return nullptr;
  if (byWatch_.contains(*watch)) {
    never = true;  // the same folder reached by another path (a bind mount): left to the disk
    return nullptr;
  }
  auto folder = std::make_unique<Folder>(path, *watch, codePage_);
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd.get()));
  if (!dir) {
    watch_->remove(*watch);
    return nullptr;
  }
  static_cast<void>(fd.release());
  const int dirFd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    if (isDots(entry->d_name)) continue;
    folder->names.add(entry->d_name, kindOf(dirFd, *entry));
    if (folder->names.size() > kMaxNames) break;
  }
  const bool tooLarge = folder->names.size() > kMaxNames;
  if (errno != 0 || tooLarge) {
    never = tooLarge;  // reading it again on every lookup would cost more than the disk
    watch_->remove(*watch);
    return nullptr;
  }
  byWatch_.emplace(*watch, folder.get());
  nameCount_ += folder->names.size();
  return folder;
}

void FolderCache::drop(Folder& folder) {
  forget(folder);
  // The keys are copied first: erasing destroys the folder that holds them.
  if (folder.parent != nullptr) {
    const std::string name = folder.nameInParent;
    folder.parent->children.erase(name);
  } else {
    const std::string path = folder.path;
    roots_.erase(path);
  }
}

// Ends the watches of folder and of everything held below it.
void FolderCache::forget(Folder& folder) noexcept {
  for (auto& [name, below] : folder.children) forget(*below);
  byWatch_.erase(folder.watch);
  nameCount_ -= folder.names.size();
  if (watch_) watch_->remove(folder.watch);
}

void FolderCache::clear() noexcept {
  roots_.clear();
  neverHeldRoots_.clear();
  byWatch_.clear();
  nameCount_ = 0;
  watch_.reset();  // closing the instance ends every watch at once
  codePage_ = platform::activeCodePage();
}

}  // namespace platform
