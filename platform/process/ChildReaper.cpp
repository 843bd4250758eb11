/*
 * Reaps children that outlive their last handle. adopt tries to reap at once and otherwise passes
 * the descriptor to a single thread, which sweeps the list, then polls the remaining children and
 * an eventfd. Writing to the eventfd makes it sweep again, for a new child or for the stop.
 */
#include "platform/process/ChildReaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

// Constant-initialised, so it can be read safely after the reaper has gone.
std::atomic<bool> reaperGone{false};

// True once the child has been reaped (or cannot be waited for at all).
bool reapIfEnded(int pidfd) {
  // With WNOHANG, waitid also returns 0 when the child is still running; si_pid then stays 0.
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0) return errno != EINTR;
  return info.si_pid != 0;
}

}  // namespace

ChildReaper& ChildReaper::instance() {
  static ChildReaper reaper;
  return reaper;
}

ChildReaper::ChildReaper() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ChildReaper::~ChildReaper() {
  // Set before anything is torn down, so that a later adopt returns without calling instance().
  reaperGone.store(true);
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto put = ::write(wake_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void ChildReaper::adopt(UniqueFd pidfd) {
  if (!pidfd || reaperGone.load()) return;
  if (reapIfEnded(pidfd.get())) return;
  instance().take(std::move(pidfd));
}

void ChildReaper::take(UniqueFd pidfd) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_ || !wake_) return;
    children_.push_back(std::move(pidfd));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  // The eventfd keeps its count, so a write made before the thread reaches poll still wakes it.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto put = ::write(wake_.get(), &one, sizeof one);
}

bool ChildReaper::waitUntilAllReaped(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return allReaped_.wait_until(lock, deadline, [this] { return children_.empty(); });
}

void ChildReaper::run() {
  std::vector<pollfd> fds;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      std::erase_if(children_, [](const UniqueFd& child) { return reapIfEnded(child.get()); });
      if (children_.empty()) allReaped_.notify_all();
      fds.clear();
      fds.push_back({wake_.get(), POLLIN, 0});
      for (const UniqueFd& child : children_) fds.push_back({child.get(), POLLIN, 0});
    }
    // The descriptors stay open while polled: only this thread removes children.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    // Resets the count, or the next poll would return at once. When a child caused the wake the
    // count is 0, and the non-blocking read simply fails.
    std::uint64_t value = 0;
    [[maybe_unused]] const auto got = ::read(wake_.get(), &value, sizeof value);
  }
}

}  // namespace platform
