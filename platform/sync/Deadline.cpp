#include "platform/sync/Deadline.h"

namespace platform {

Deadline deadlineAfter(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    return std::nullopt;
  }
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

bool passed(const Deadline& deadline) { return deadline && std::chrono::steady_clock::now() >= *deadline; }

Deadline earlier(const Deadline& a, const Deadline& b) {
  if (!a) {
    return b;
  }
  if (!b) {
    return a;
  }
  return *a < *b ? a : b;
}

PollTimeout pollTimeoutUntil(const Deadline& deadline) {
  PollTimeout timeout;
  if (!deadline) {
    return timeout;
  }
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timeout.value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    timeout.value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  }
  timeout.pointer = &timeout.value;
  return timeout;
}

DWORD millisecondsUntil(const Deadline& deadline) {
  if (!deadline) {
    return INFINITE;
  }
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    return 0;
  }
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // A deadline beyond what a DWORD holds waits as long as one can, never forever.
  constexpr auto kLongest = static_cast<long long>(INFINITE) - 1;
  return static_cast<DWORD>(milliseconds < kLongest ? milliseconds : kLongest);
}

}  // namespace platform
