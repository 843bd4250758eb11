#pragma once

// Deadlines of waits, and the one conversion of a deadline into a poll(2) time-out
// and into the milliseconds of the system's waits. Every wait of the layer converts
// through these, so none ends early by rounding and none computes what is left in
// its own way.

#include <time.h>

#include <chrono>
#include <optional>

#include "platform/WinTypes.h"

namespace platform {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// INFINITE gives no deadline.
[[nodiscard]] Deadline deadlineAfter(DWORD milliseconds);
[[nodiscard]] bool passed(const Deadline& deadline);
// The earlier of two deadlines; no deadline is the latest of all.
[[nodiscard]] Deadline earlier(const Deadline& a, const Deadline& b);

// What is left until the deadline, for ppoll(2): a null pointer without a deadline,
// zero once it has passed. Holds its own storage: keep it alive across the call.
struct PollTimeout {
  timespec value{};
  const timespec* pointer = nullptr;
  PollTimeout() = default;
  PollTimeout(const PollTimeout& other) : value(other.value), pointer(other.pointer ? &value : nullptr) {}
  PollTimeout& operator=(const PollTimeout& other) {
    value = other.value;
    pointer = other.pointer ? &value : nullptr;
    return *this;
  }
};
[[nodiscard]] PollTimeout pollTimeoutUntil(const Deadline& deadline);

// What is left until the deadline in whole milliseconds, rounded up, for the waits
// that take a DWORD: INFINITE without a deadline, 0 once it has passed.
[[nodiscard]] DWORD millisecondsUntil(const Deadline& deadline);

}  // namespace platform
