/*
 * Searches the windows folder for another process's window by title and cleans the folder on the
 * way. A search lists the names, reads the records, drops stale ones with their proxies, and turns
 * the first match into a window table handle. The proxies_ map, guarded by mutex_, ties a
 * published window to its handle across searches, while reading and deleting files happens without
 * that lock.
 */
#include "platform/window/shared/RemoteWindowFinder.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/window/WindowTable.h"
#include "platform/window/shared/EndpointSocket.h"
#include "platform/window/shared/RemoteWindowProxy.h"

namespace platform {
namespace {

// A folder that cannot be opened gives an empty list, so the search simply finds nothing.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  // readdir has no fixed order; sorting makes the choice between equal titles repeatable. The
  // order is by characters, so "100-1.window" comes before "99-1.window".
  std::sort(names.begin(), names.end());
  return names;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Endpoints of processes that have gone, with no publication left to name them.
void removeOrphanEndpoint(const std::string& folder, const std::string& name) {
  const auto owner = endpointOwner(name);
  if (owner && !owner->alive()) ::unlink((folder + "/" + name).c_str());
}

}  // namespace

RemoteWindowFinder::RemoteWindowFinder(std::function<std::string()> folder,
                                       std::function<bool(std::uint64_t)> isPublishedHere)
    : folderOf_(std::move(folder)), isPublishedHere_(std::move(isPublishedHere)) {}

HWND RemoteWindowFinder::find(const std::string& title) {
  const std::string folder = folderOf_();
  if (folder.empty()) return nullptr;
  std::optional<Publication> match;
  for (const std::string& name : namesIn(folder)) {
    // Names without the suffix are unlinked only if endpointOwner reads an owner from them and
    // that owner has gone.
    if (!endsWith(name, Publication::kSuffix)) {
      removeOrphanEndpoint(folder, name);
      continue;
    }
    auto publication = readPublication(folder + "/" + name);
    // A copy named "x.window" of the record "12-1f.window" fails this comparison: it is neither
    // matched nor deleted.
    if (!publication || publication->fileName() != name) continue;  // not a record of ours to judge
    if (stale(*publication)) {
      ::unlink((folder + "/" + name).c_str());
      // Its endpoint goes too, if the name is the owner's own (this process's is live).
      if (publication->owner != ProcessIdentity::current() && endpointOwner(publication->endpoint) == publication->owner) {
        ::unlink((folder + "/" + publication->endpoint).c_str());
      }
      forget(folder, *publication);
      continue;
    }
    // The loop goes on after a match so that the remaining names are still cleaned up. This
    // process's own windows are left out, and the move comes last because it empties
    // `publication`.
    if (!match && publication->owner.pid != ::getpid() && publication->title == title) match = std::move(publication);
  }
  return match ? proxyFor(folder, *match) : nullptr;
}

RemoteWindowFinder::Key RemoteWindowFinder::keyOf(const std::string& folder, const Publication& publication) {
  return {folder, publication.owner.pid, publication.owner.startTime, publication.window};
}

bool RemoteWindowFinder::stale(const Publication& publication) const {
  // For this process being alive proves nothing about the window, so the publisher is asked. A
  // record with our pid but another start time falls through to alive().
  if (publication.owner == ProcessIdentity::current()) return !isPublishedHere_(publication.window);
  return !publication.owner.alive();
}

void RemoteWindowFinder::forget(const std::string& folder, const Publication& publication) {
  HWND proxy = nullptr;
  {
    const std::lock_guard lock(mutex_);
    const auto found = proxies_.find(keyOf(folder, publication));
    if (found == proxies_.end()) return;
    proxy = found->second;
    proxies_.erase(found);
  }
  // The table is called after mutex_ is released; the map entry is already gone, so a parallel
  // search cannot hand out this handle from it.
  WindowTable::instance().remove(proxy);
}

HWND RemoteWindowFinder::proxyFor(const std::string& folder, const Publication& publication) {
  auto& table = WindowTable::instance();
  // Held from lookup to insertion, so two searches for the same window cannot both add a proxy.
  // The table's mutex is taken inside this one; keep that order.
  const std::lock_guard lock(mutex_);
  const auto found = proxies_.find(keyOf(folder, publication));
  if (found != proxies_.end()) {
    if (auto record = table.find(found->second)) {
      const std::lock_guard tableLock(table.mutex());
      // The window may have been found earlier under another title, so the text is refreshed while
      // the handle stays.
      record->text = publication.title;
      return found->second;
    }
    // The table no longer knows this handle, so the entry is replaced by a new proxy below.
    proxies_.erase(found);
  }
  HWND proxy = table.addRemote(std::make_unique<RemoteWindowProxy>(folder, publication), publication.title);
  proxies_[keyOf(folder, publication)] = proxy;
  return proxy;
}

}  // namespace platform
