#pragma once

// A relay on the loopback between one console and a site that spoils one byte in
// flight: the first byte of the data block of the first file or piece packet (102
// or 121) from the console, as a link with bit errors would that a TCP checksum
// does not catch. Everything else passes unchanged both ways. It serves one
// connection, on a thread of its own, until either end closes.

#include <atomic>
#include <thread>

#include "tests/support/PlainSocket.h"

namespace testsupport {

class FlippingRelay {
 public:
  explicit FlippingRelay(unsigned sitePort);
  FlippingRelay(const FlippingRelay&) = delete;
  FlippingRelay& operator=(const FlippingRelay&) = delete;
  ~FlippingRelay();

  [[nodiscard]] unsigned port() const { return port_; }
  // The packet type whose byte was spoilt, 0 while none was.
  [[nodiscard]] int spoiltType() const { return spoilt_.load(); }

 private:
  void run();

  PlainSocket listener_;
  unsigned port_;
  unsigned sitePort_;
  std::atomic<bool> stop_{false};
  std::atomic<int> spoilt_{0};
  std::thread thread_;
};

}  // namespace testsupport
