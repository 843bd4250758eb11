#include "platform/fs/FolderWatch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kSelfChanges = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

std::optional<FolderChange::Kind> kindOf(std::uint32_t mask) {
  if ((mask & IN_Q_OVERFLOW) != 0) return FolderChange::Kind::Lost;
  if ((mask & kSelfChanges) != 0) return FolderChange::Kind::FolderGone;
  if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) return FolderChange::Kind::NameAdded;
  if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) return FolderChange::Kind::NameRemoved;
  return std::nullopt;
}

}  // namespace

// Room for a burst (a tree removed in one go) to be read in few calls.
FolderWatch::FolderWatch(UniqueFd fd) : fd_(std::move(fd)), buffer_(std::size_t{64} << 10) {}

std::optional<FolderWatch> FolderWatch::open() {
  UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return std::nullopt;
  return FolderWatch(std::move(fd));
}

std::optional<int> FolderWatch::add(int folderFd, const std::string& path) {
  // Naming the open folder makes the watch and the caller's listing one folder,
  // even if the path is given to another one meanwhile.
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(folderFd);
  int watch =
      inotify_add_watch(fd_.get(), byDescriptor.c_str(), kNameChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (watch < 0 && errno == ENOENT) {
    watch = inotify_add_watch(fd_.get(), path.c_str(),
                              kNameChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
  }
  if (watch < 0) return std::nullopt;
  return watch;
}

void FolderWatch::remove(int watch) noexcept { inotify_rm_watch(fd_.get(), watch); }

bool FolderWatch::changes(const std::function<void(const FolderChange&)>& visit) {
  for (;;) {
    const ssize_t got = read(fd_.get(), buffer_.data(), buffer_.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;
    }
    const auto end = static_cast<std::size_t>(got);
    for (std::size_t offset = 0; offset + sizeof(inotify_event) <= end;) {
      inotify_event event{};
      std::memcpy(&event, buffer_.data() + offset, sizeof event);
      const char* name = buffer_.data() + offset + sizeof event;
      offset += sizeof event + event.len;
      if (const std::optional<FolderChange::Kind> kind = kindOf(event.mask)) {
        visit(FolderChange{*kind, event.wd, std::string_view(name, strnlen(name, event.len)),
                           (event.mask & IN_ISDIR) != 0});
      }
    }
    // A read that left room for one more event has emptied the queue.
    if (end + kLargestEvent <= buffer_.size()) return true;
  }
}

}  // namespace platform
