#include "update/ResumeStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/fs/NoFollow.h"
#include "platform/fs/PathMapping.h"

namespace brisvane {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEntryNameLength = 2 * sizeof(Sha256Digest);

std::string storeHostPath() { return platform::toHostFolderPath(kResumeFolder); }

bool isEntryName(const std::string& name) {
  return name.size() == kEntryNameLength &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct Entry {
  std::string path;
  std::string name;
  std::time_t used = 0;
  unsigned long long bytes = 0;
};

// The bytes an entry takes on the disk: its files are sparse until their pieces come.
unsigned long long diskBytes(const std::string& folder) {
  unsigned long long total = 0;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    struct stat info {};
    if (lstat(item.path().c_str(), &info) == 0) total += static_cast<unsigned long long>(info.st_blocks) * 512;
  }
  return total;
}

void removeEntry(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);  // a link is removed itself, never followed
}

// Counts the folder as used now, without following a link in its place.
void touch(const std::string& path) { (void)utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW); }

}  // namespace

CString ResumeStore::entryPath(const Sha256Digest& manifest) {
  return CString(kResumeFolder) + "\\" + CString(toHex(manifest.data(), manifest.size()).c_str());
}

std::optional<platform::HeldFolder> ResumeStore::open(const Sha256Digest& manifest) const {
  if (!enabled()) return std::nullopt;
  prune(manifest);
  const CString entry = entryPath(manifest);
  if (!platform::makeRealFolder(kResumeFolder) || !platform::makeRealFolder(entry)) return std::nullopt;
  touch(platform::toHostFolderPath(entry));
  auto folder = platform::HeldFolder::open(entry);
  if (!folder) {
    // One that is not the site's own folder (another owner, writable by others) is
    // not used, and goes so that the next push can make it afresh.
    removeEntry(platform::toHostFolderPath(entry));
  }
  return folder;
}

bool ResumeStore::moveToDownload(const Sha256Digest& manifest) {
  const std::string from = platform::toHostFolderPath(entryPath(manifest));
  const std::string to = platform::toHostFolderPath(kDownloadFolder);
  if (from.empty() || to.empty()) return false;
  if (platform::isSymbolicLink(kDownloadFolder)) (void)::unlink(to.c_str());  // the link, never its target
  // An empty download folder is replaced; one holding anything is not this package.
  // Not synced here: the install syncs what it relies on before its setup runs, and
  // a power cut that loses the rename leaves the package where it can be resumed.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void ResumeStore::moveFromDownload(const Sha256Digest& manifest) const {
  if (!enabled() || platform::isSymbolicLink(kDownloadFolder) || !platform::makeRealFolder(kResumeFolder)) return;
  const std::string from = platform::toHostFolderPath(kDownloadFolder);
  const std::string to = platform::toHostFolderPath(entryPath(manifest));
  removeEntry(to);
  // Unsynced: a piece counts again only once a resumed transfer has synced and checked it.
  if (::rename(from.c_str(), to.c_str()) == 0) touch(to);
  prune(manifest);
}

void ResumeStore::prune(const std::optional<Sha256Digest>& used) const {
  const std::string store = storeHostPath();
  struct stat info {};
  if (store.empty() || lstat(store.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    removeEntry(store);
    return;
  }
  const std::string usedName = used ? toHex(used->data(), used->size()) : std::string();
  const std::time_t now = std::time(nullptr);
  std::vector<Entry> entries;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(store, error)) {
    Entry entry{item.path().string(), item.path().filename().string()};
    struct stat stat {};
    if (!isEntryName(entry.name) || lstat(entry.path.c_str(), &stat) != 0 || !S_ISDIR(stat.st_mode)) {
      removeEntry(entry.path);
      continue;
    }
    if (entry.name == usedName) touch(entry.path);
    entry.used = entry.name == usedName ? now : stat.st_mtime;
    if (now - entry.used > limits_.age.count()) {
      removeEntry(entry.path);
      continue;
    }
    entry.bytes = diskBytes(entry.path);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
  unsigned long long total = 0;
  for (const auto& entry : entries) total += entry.bytes;
  for (const auto& entry : entries) {
    if (total <= limits_.bytes) break;
    removeEntry(entry.path);
    total -= entry.bytes;
  }
}

}  // namespace brisvane
