#pragma once

// Change notifications for folders from the kernel (one inotify instance): names
// created in, removed from or moved into and out of a watched folder, and the
// folder itself going away. The kernel queues a change before the call that made
// it returns, whichever process made it, so reading the queue brings a view of a
// folder up to date with every change finished before the read.
//
// Nothing here waits: changes() takes only what is already queued. Not
// thread-safe; its owner serialises the calls.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace platform {

struct FolderChange {
  enum class Kind {
    NameAdded,    // created or moved in
    NameRemoved,  // deleted or moved out
    FolderGone,   // the watched folder was deleted, moved or unmounted; its watch has ended
    Lost,         // the queue overflowed: changes were lost, every view is unknown
  };
  Kind kind;
  int watch;              // the folder's watch (not for Lost)
  std::string_view name;  // the entry (NameAdded, NameRemoved)
  bool isFolder;          // the entry is a folder
};

class FolderWatch {
 public:
  // nullopt when the kernel gives no instance (the per-user limit is reached).
  [[nodiscard]] static std::optional<FolderWatch> open();

  // Starts watching the folder open at folderFd (path is used only where the fd
  // cannot be named through /proc). nullopt when the kernel refuses.
  [[nodiscard]] std::optional<int> add(int folderFd, const std::string& path);
  void remove(int watch) noexcept;

  // Calls visit for each queued change, in order. Returns false when the queue
  // cannot be read, which the caller must take as Lost.
  [[nodiscard]] bool changes(const std::function<void(const FolderChange&)>& visit);

 private:
  explicit FolderWatch(UniqueFd fd);

  UniqueFd fd_;
  std::vector<char> buffer_;
};

}  // namespace platform
