#include "protocol/WireLimits.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace brisvane {

namespace {

std::int32_t limitFromEnvironment() noexcept {
  const char* text = std::getenv("BRISVANE_MAX_DATA_BYTES");
  if (text == nullptr || *text == '\0') {
    return kDefaultMaxDataBytes;
  }
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > INT32_MAX) {
    return kDefaultMaxDataBytes;
  }
  return static_cast<std::int32_t>(value);
}

std::uint64_t fileLimitFromEnvironment() noexcept {
  const char* text = std::getenv("BRISVANE_MAX_FILE_BYTES");
  if (text == nullptr || *text == '\0' || *text == '-') {
    return 0;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') {
    return 0;
  }
  return value;
}

std::atomic<std::int32_t>& configuredLimit() noexcept {
  static std::atomic<std::int32_t> limit{0};
  return limit;
}

}  // namespace

std::int32_t maxDataBytes() noexcept {
  const std::int32_t set = configuredLimit().load(std::memory_order_relaxed);
  if (set > 0) {
    return set;
  }
  static const std::int32_t fromEnvironment = limitFromEnvironment();
  return fromEnvironment;
}

void setMaxDataBytes(std::int32_t limit) noexcept {
  configuredLimit().store(limit > 0 ? limit : 0, std::memory_order_relaxed);
}

std::uint64_t maxFileBytes() noexcept {
  static const std::uint64_t fromEnvironment = fileLimitFromEnvironment();
  return fromEnvironment > 0 ? fromEnvironment : static_cast<std::uint64_t>(maxDataBytes());
}

bool blockLengthsAcceptable(std::int32_t infoLength, std::int32_t dataLength) noexcept {
  return infoLength >= 0 && dataLength >= 0 && infoLength <= kMaxInfoBytes && dataLength <= maxDataBytes();
}

}  // namespace brisvane
