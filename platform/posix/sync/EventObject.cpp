/*
 * Keeps an event's signal in an eventfd counter: setting writes to it, and a read clears it for a
 * reset or an auto-reset take. A manual-reset take only polls, so the signal stays for other
 * waiters. The descriptor is non-blocking, which lets a take fail instead of hanging.
 */
#include "platform/posix/sync/EventObject.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

std::shared_ptr<EventObject> EventObject::create(bool manualReset, bool initiallySignalled) {
  UniqueFd fd(::eventfd(initiallySignalled ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!fd) {
    return nullptr;
  }
  return std::make_shared<EventObject>(std::move(fd), manualReset);
}

EventObject::EventObject(UniqueFd fd, bool manualReset) noexcept
    : fd_(std::move(fd)), manualReset_(manualReset) {}

bool EventObject::set() noexcept {
  sets_.fetch_add(1, std::memory_order_release);
  const std::uint64_t one = 1;
  // EAGAIN means the counter is at its maximum: signalled all the same.
  return ::write(fd_.get(), &one, sizeof one) == sizeof one || errno == EAGAIN;
}

bool EventObject::reset() noexcept {
  std::uint64_t count = 0;
  // EAGAIN means the counter was already zero, so resetting an unsignalled event succeeds.
  return ::read(fd_.get(), &count, sizeof count) == sizeof count || errno == EAGAIN;
}

bool EventObject::signalled() const noexcept {
  pollfd fd{fd_.get(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

bool EventObject::tryAcquire() {
  bool taken = false;
  if (manualReset_) {
    taken = signalled();
  } else {
    std::uint64_t count = 0;
    taken = ::read(fd_.get(), &count, sizeof count) == sizeof count;
  }
  if (taken) {
    [[maybe_unused]] const auto published = sets_.load(std::memory_order_acquire);
  }
  return taken;
}

void EventObject::restoreSignal() {
  // A manual-reset take consumed nothing, so setting here could undo a reset made since.
  if (!manualReset_) {
    set();
  }
}

}  // namespace platform
