#pragma once

// Who a process is, beyond its id: the id together with the moment it started, so
// that a record left by a process that has gone is not taken for a newer process
// that got the same id.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace platform {

struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t startTime = 0;  // clock ticks after boot, as /proc reports them

  // The calling process.
  [[nodiscard]] static ProcessIdentity current();
  // The start time of a running process; none for one that has ended (a zombie
  // included) or that cannot be looked at.
  [[nodiscard]] static std::optional<std::uint64_t> startTimeOf(pid_t pid);

  // True while this very process runs. Any thread.
  [[nodiscard]] bool alive() const;

  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

}  // namespace platform
