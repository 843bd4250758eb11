/*
 * Maps handles to shared kernel objects and waits on those objects through their poll descriptors.
 * Poll only tells that a descriptor looks ready; an object counts as obtained when its tryAcquire
 * succeeds, so both waits loop between polling and taking. Waiting for any takes the first object
 * that yields, while waiting for all takes the whole set or gives back what it took. The table's
 * lock is held under a SuspendDeferral, so a thread is not stopped while others need it.
 */
#include "platform/sync/KernelObject.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/posix/sync/SuspendDeferral.h"
#include "platform/sync/NoDestructor.h"

namespace platform {
namespace {

// Keys grow by 4 from 4 and are never handed out twice, so a stale handle is an
// unknown key rather than somebody else's object.
class HandleTable {
 public:
  HANDLE add(std::shared_ptr<KernelObject> object) {
    // Declared before the lock and so destroyed after it: a deferred stop takes effect only once
    // the mutex is free.
    const SuspendDeferral deferral;
    const std::lock_guard lock(mutex_);
    const std::uintptr_t key = nextKey_;
    nextKey_ += kStep;
    objects_.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
  }

  std::shared_ptr<KernelObject> find(HANDLE handle) {
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    // Handed-out keys are non-zero multiples of 4, so 6, for example, is refused without taking
    // the lock.
    if (key == 0 || key % kStep != 0) {
      return nullptr;
    }
    const SuspendDeferral deferral;
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(key);
    return found == objects_.end() ? nullptr : found->second;
  }

  // The object itself may go with its last reference: that happens after the lock.
  std::shared_ptr<KernelObject> remove(HANDLE handle) {
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    const SuspendDeferral deferral;
    const std::lock_guard lock(mutex_);
    auto node = objects_.extract(key);
    return node.empty() ? nullptr : std::move(node.mapped());
  }

 private:
  static constexpr std::uintptr_t kStep = 4;
  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects_;
  std::uintptr_t nextKey_ = kStep;
};

HandleTable& handleTable() {
  static NoDestructor<HandleTable> table;
  return *table;
}

constexpr short kBroken = POLLERR | POLLNVAL;

// A signal (a thread stop among them) may cut a poll short; the caller loops.
bool pollOnce(std::vector<pollfd>& fds, const Deadline& deadline) {
  const PollTimeout timeout = pollTimeoutUntil(deadline);
  const int ready = ::ppoll(fds.data(), fds.size(), timeout.pointer, nullptr);
  return ready >= 0 || errno == EINTR;
}

std::vector<pollfd> pollSetOf(std::span<const std::shared_ptr<KernelObject>> objects) {
  std::vector<pollfd> fds;
  fds.reserve(objects.size());
  for (const auto& object : objects) {
    fds.push_back({object->pollFd(), POLLIN, 0});
  }
  return fds;
}

}  // namespace

HANDLE registerHandle(std::shared_ptr<KernelObject> object) {
  if (!object) {
    return nullptr;
  }
  return handleTable().add(std::move(object));
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) { return handleTable().find(handle); }

bool unregisterHandle(HANDLE handle) { return handleTable().remove(handle) != nullptr; }

WaitOutcome waitAny(std::span<const std::shared_ptr<KernelObject>> objects, std::span<const int> extraFds,
                    Deadline deadline) {
  for (const auto& object : objects) {
    if (!object) {
      return {WaitOutcome::Kind::Failed, 0};
    }
  }
  if (objects.empty() && extraFds.empty() && !deadline) {
    return {WaitOutcome::Kind::Failed, 0};  // nothing could ever end this wait
  }
  std::vector<pollfd> fds = pollSetOf(objects);
  for (const int fd : extraFds) {
    fds.push_back({fd, POLLIN, 0});
  }
  for (;;) {
    // Tried before the first poll, so a signalled object is taken even when the deadline has
    // already passed; the lowest index wins.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->tryAcquire()) {
        return {WaitOutcome::Kind::Object, i};
      }
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // The result fields are still zero on the first pass; later they hold the last poll's
      // answer.
      if ((fds[i].revents & kBroken) != 0) {
        return {WaitOutcome::Kind::Failed, i};
      }
      // Entries past the objects are extra descriptors: with 2 objects, entry 3 is reported as
      // extra 1. A hang-up counts as ready too.
      if (i >= objects.size() && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
        return {WaitOutcome::Kind::ExtraFd, i - objects.size()};
      }
    }
    if (passed(deadline)) {
      return {WaitOutcome::Kind::Timeout, 0};
    }
    // An interrupted poll may leave these fields unwritten, so old results are cleared first.
    for (auto& fd : fds) {
      fd.revents = 0;
    }
    if (!pollOnce(fds, deadline)) {
      return {WaitOutcome::Kind::Failed, 0};
    }
  }
}

WaitOutcome waitAll(std::span<const std::shared_ptr<KernelObject>> objects, Deadline deadline) {
  for (const auto& object : objects) {
    if (!object) {
      return {WaitOutcome::Kind::Failed, 0};
    }
  }
  if (objects.empty()) {
    return {WaitOutcome::Kind::Failed, 0};
  }
  std::vector<pollfd> all = pollSetOf(objects);
  std::vector<pollfd> missing;
  for (;;) {
    for (auto& fd : all) {
      fd.revents = 0;
    }
    if (::poll(all.data(), all.size(), 0) < 0 && errno != EINTR) {
      return {WaitOutcome::Kind::Failed, 0};
    }
    missing.clear();
    for (const auto& fd : all) {
      if ((fd.revents & kBroken) != 0) {
        return {WaitOutcome::Kind::Failed, 0};
      }
      if ((fd.revents & POLLIN) == 0) {
        // Blocking only on what is not yet ready matters: a ready object in the set would end the
        // poll at once and make the loop spin.
        missing.push_back({fd.fd, POLLIN, 0});
      }
    }
    if (missing.empty()) {
      std::size_t taken = 0;
      // Takes in order and stops at the first failure, so the count says exactly what to hand
      // back: if the third of 3 fails, indices 1 and 0 are restored.
      while (taken < objects.size() && objects[taken]->tryAcquire()) {
        ++taken;
      }
      if (taken == objects.size()) {
        return {WaitOutcome::Kind::Object, 0};
      }
      // Another waiter was quicker: give back what was taken and look again.
      while (taken > 0) {
        objects[--taken]->restoreSignal();
      }
      continue;
    }
    // Checked after the snapshot, so a set that is ready as a whole wins over an expired deadline.
    if (passed(deadline)) {
      return {WaitOutcome::Kind::Timeout, 0};
    }
    if (!pollOnce(missing, deadline)) {
      return {WaitOutcome::Kind::Failed, 0};
    }
  }
}

}  // namespace platform
