#pragma once

// A relay on the loopback between one console and a site that spoils one byte in
// flight: the first byte of the data block of the first file or piece packet (102
// or 121) from the console, as a link with bit errors would that a TCP checksum
// does not catch. Everything else passes unchanged both ways. It serves one
// connection, on a thread of its own, until either end closes. It also counts the
// bytes each way, and the console's by packet type, as a link counts them.

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "tests/support/PlainSocket.h"

namespace testsupport {

class FlippingRelay {
 public:
  // spoil false: every byte passes unchanged, and the relay only counts.
  explicit FlippingRelay(unsigned sitePort, bool spoil = true);
  FlippingRelay(const FlippingRelay&) = delete;
  FlippingRelay& operator=(const FlippingRelay&) = delete;
  ~FlippingRelay();

  [[nodiscard]] unsigned port() const { return port_; }
  // The packet type whose byte was spoilt, 0 while none was.
  [[nodiscard]] int spoiltType() const { return spoilt_.load(); }
  [[nodiscard]] std::uint64_t consoleBytes() const { return consoleBytes_.load(); }
  [[nodiscard]] std::uint64_t siteBytes() const { return siteBytes_.load(); }
  // The console's bytes in packets of a type (headers and blocks), for types 100 to 355.
  [[nodiscard]] std::uint64_t consoleBytesOfType(int type) const;

 private:
  void run();

  PlainSocket listener_;
  unsigned port_;
  unsigned sitePort_;
  std::atomic<bool> stop_{false};
  std::atomic<int> spoilt_{0};
  bool spoil_;
  std::atomic<std::uint64_t> consoleBytes_{0};
  std::atomic<std::uint64_t> siteBytes_{0};
  std::array<std::atomic<std::uint64_t>, 256> byType_{};
  std::thread thread_;
};

}  // namespace testsupport
