/*
 * Keeps a process-wide table of open files with their access and denials, and refuses an open that
 * clashes with one of them. acquire adds an entry and wraps its id in a ShareLock, whose end
 * removes the entry again. One mutex guards the table.
 */
#include "platform/fs/ShareLock.h"

#include <map>
#include <mutex>

#include "platform/fs/ProcessOpenFiles.h"

namespace platform {
namespace {

// Tested both ways: a held open that denies writing refuses a new writer, and a held writer
// refuses a new open that denies writing.
bool conflicts(const ShareRequest& held, const ShareRequest& wanted) {
  return (wanted.read && held.denyRead) || (wanted.write && held.denyWrite) || (held.read && wanted.denyRead) ||
         (held.write && wanted.denyWrite);
}

class ShareTable {
 public:
  static ShareTable& instance() {
    static ShareTable table;
    return table;
  }

  // 0 on a conflict.
  std::uint64_t add(const ShareRequest& request) {
    const std::lock_guard lock(mutex_);
    for (const auto& [id, held] : opens_) {
      if (held.device == request.device && held.inode == request.inode && conflicts(held, request)) return 0;
    }
    // Checked under the lock, so two threads cannot both pass for the same file.
    if (request.checkOtherProcesses && (request.denyRead || request.denyWrite) &&
        otherProcessHasOpen({request.device, request.inode, request.denyWrite, request.denyRead})) {
      return 0;
    }
    // Ids start at 1, which leaves 0 free to mean a conflict in add and an empty lock in
    // ShareLock.
    const std::uint64_t id = nextId_++;
    opens_.emplace(id, request);
    return id;
  }

  void remove(std::uint64_t id) noexcept {
    const std::lock_guard lock(mutex_);
    opens_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, ShareRequest> opens_;
  std::uint64_t nextId_ = 1;
};

}  // namespace

std::optional<ShareLock> ShareLock::acquire(const ShareRequest& request) {
  const std::uint64_t id = ShareTable::instance().add(request);
  if (id == 0) return std::nullopt;
  return ShareLock(id);
}

ShareLock& ShareLock::operator=(ShareLock&& other) noexcept {
  if (this != &other) {
    // The registration held so far must go first, or its id would be lost and its entry would stay
    // in the table.
    release();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ShareLock::~ShareLock() { release(); }

void ShareLock::release() noexcept {
  if (id_ != 0) ShareTable::instance().remove(std::exchange(id_, 0));
}

}  // namespace platform
