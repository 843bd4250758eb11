#pragma once

// FindWindowA's search among the windows other processes have published in the
// machine's windows folder.
//
// Each search reads the folder: publications of processes that have ended (or
// whose id now belongs to a newer process) are deleted together with their
// endpoint, as are stale ones of this very process; among the live ones the first
// in name order whose title matches exactly is the answer. A window found again
// keeps its proxy handle, so handles compare equal across searches.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/WinTypes.h"
#include "platform/window/shared/Publication.h"

namespace platform {

class RemoteWindowFinder {
 public:
  // `folder` names the windows folder, asked at each search. `isPublishedHere`
  // says whether a window of this process is still published by it.
  RemoteWindowFinder(std::function<std::string()> folder, std::function<bool(std::uint64_t)> isPublishedHere);

  // A proxy handle for the window of another process titled exactly `title`, or
  // null. Any thread.
  [[nodiscard]] HWND find(const std::string& title);

 private:
  using Key = std::tuple<std::string, pid_t, std::uint64_t, std::uint64_t>;  // folder, owner, its start, window
  [[nodiscard]] static Key keyOf(const std::string& folder, const Publication& publication);
  [[nodiscard]] bool stale(const Publication& publication) const;
  void forget(const std::string& folder, const Publication& publication);
  [[nodiscard]] HWND proxyFor(const std::string& folder, const Publication& publication);

  const std::function<std::string()> folderOf_;
  const std::function<bool(std::uint64_t)> isPublishedHere_;
  std::mutex mutex_;
  std::map<Key, HWND> proxies_;
};

}  // namespace platform
