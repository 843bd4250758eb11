#include "tests/support/FileWait.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/sync/UniqueFd.h"

namespace testsupport {

bool waitForFolderChange(const std::string& folder, const std::function<bool()>& ready,
                         std::chrono::milliseconds limit) {
  const platform::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!watch || ::inotify_add_watch(watch.get(), folder.c_str(),
                                    IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE) < 0) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{watch.get(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
  }
  return true;
}

}  // namespace testsupport
