#pragma once

// The kernel object behind an event handle: an eventfd whose counter is non-zero
// while the event is signalled. Setting adds to the counter, resetting or taking an
// auto-reset event reads it back to zero, so any number of sets before a take
// count as one signal, and of two waiters racing for it one read wins while the
// other finds nothing and polls again.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/KernelObject.h"
#include "platform/sync/UniqueFd.h"

namespace platform {

class EventObject final : public KernelObject {
 public:
  // Null when no descriptor is left.
  [[nodiscard]] static std::shared_ptr<EventObject> create(bool manualReset, bool initiallySignalled);

  EventObject(UniqueFd fd, bool manualReset) noexcept;  // use create()

  [[nodiscard]] int pollFd() const override { return fd_.get(); }
  [[nodiscard]] bool tryAcquire() override;
  void restoreSignal() override;

  // Any thread; neither blocks.
  bool set() noexcept;
  bool reset() noexcept;
  [[nodiscard]] bool signalled() const noexcept;

 private:
  UniqueFd fd_;
  const bool manualReset_;
  // Counts sets; a successful take reads it, so what the setter wrote before the set
  // is visibly published to the waiter, also to thread checkers that do not see
  // the ordering the kernel gives through the descriptor.
  std::atomic<std::uint64_t> sets_{0};
};

}  // namespace platform
