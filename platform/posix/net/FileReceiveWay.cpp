#include "platform/net/FileReceiveWay.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

// 0 while measuring, else the chosen way + 1: read on every receive without the lock.
std::atomic<int> chosen{0};

struct Measurement {
  std::mutex mutex;
  std::size_t bytes[2] = {0, 0};
  std::int64_t nanoseconds[2] = {0, 0};
};

Measurement& measurement() {
  static Measurement held;
  return held;
}

int index(FileReceiveWay way) { return way == FileReceiveWay::Move ? 0 : 1; }

}  // namespace

FileReceivePlan planFileReceive(std::size_t count) {
  if (count < kSmallFileReceive) {
    return {FileReceiveWay::Copy, false};
  }
  if (const int decided = chosen.load(std::memory_order_acquire); decided != 0) {
    return {static_cast<FileReceiveWay>(decided - 1), false};
  }
  Measurement& held = measurement();
  const std::lock_guard lock(held.mutex);
  // The way that has carried less so far: the two take turns by bytes (one receive
  // of each may carry four times the other's), and neither always meets a fuller
  // or emptier socket.
  const auto way = held.bytes[0] <= held.bytes[1] ? FileReceiveWay::Move : FileReceiveWay::Copy;
  return {way, true};
}

void noteFileReceive(FileReceiveWay way, std::size_t bytes, std::int64_t nanoseconds) {
  Measurement& held = measurement();
  const std::lock_guard lock(held.mutex);
  if (chosen.load(std::memory_order_relaxed) != 0) {
    return;
  }
  held.bytes[index(way)] += bytes;
  held.nanoseconds[index(way)] += nanoseconds;
  if (held.bytes[0] < kFileReceiveSample || held.bytes[1] < kFileReceiveSample) {
    return;
  }
  // Nanoseconds per byte, compared without dividing.
  const long double move = static_cast<long double>(held.nanoseconds[0]) * static_cast<long double>(held.bytes[1]);
  const long double copy = static_cast<long double>(held.nanoseconds[1]) * static_cast<long double>(held.bytes[0]);
  const FileReceiveWay faster = move < copy ? FileReceiveWay::Move : FileReceiveWay::Copy;
  chosen.store(static_cast<int>(faster) + 1, std::memory_order_release);
}

std::optional<FileReceiveWay> chosenFileReceiveWay() {
  const int decided = chosen.load(std::memory_order_acquire);
  if (decided == 0) {
    return std::nullopt;
  }
  return static_cast<FileReceiveWay>(decided - 1);
}

void setFileReceiveWay(std::optional<FileReceiveWay> fixed) {
  Measurement& held = measurement();
  const std::lock_guard lock(held.mutex);
  held.bytes[0] = held.bytes[1] = 0;
  held.nanoseconds[0] = held.nanoseconds[1] = 0;
  chosen.store(fixed ? static_cast<int>(*fixed) + 1 : 0, std::memory_order_release);
}

std::int64_t threadProcessorNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace platform
