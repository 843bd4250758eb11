/*
 * Holds the first error of a dial in one atomic word, shared by the service's thread and the
 * dialling thread.
 */
#include "dialup/DialError.h"

#include <atomic>
#include <cstdint>

namespace {

// The error in the low half, its extended code in the high half.
std::atomic<std::uint64_t> dialErrorPair{0};

constexpr std::uint64_t kErrorMask = 0xFFFFFFFFull;

}  // namespace

// Clearing the low half alone reopens the word for the next error.
void ResetDialError() { dialErrorPair.fetch_and(~kErrorMask, std::memory_order_acq_rel); }

DialErrorPair CurrentDialError() {
  const std::uint64_t pair = dialErrorPair.load(std::memory_order_acquire);
  return {static_cast<DWORD>(pair & kErrorMask), static_cast<DWORD>(pair >> 32)};
}

void DialNotifier(HRASCONN, UINT, RASCONNSTATE, DWORD error, DWORD extendedError) {
  if (error == 0) return;
  std::uint64_t seen = dialErrorPair.load(std::memory_order_acquire);
  const std::uint64_t first = (static_cast<std::uint64_t>(extendedError) << 32) | error;
  // A failed exchange reloads seen, so the loop ends once another error got in first. Error 1 with
  // extended code 2 is stored as 0x0000000200000001.
  while ((seen & kErrorMask) == 0) {
    if (dialErrorPair.compare_exchange_weak(seen, first, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return;
    }
  }
}
