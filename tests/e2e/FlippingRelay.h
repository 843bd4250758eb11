#pragma once

// A relay on the loopback between one console and a site that spoils one byte in
// flight: the first byte of the data block of the first file or piece packet (102
// or 121) from the console (or of another type's, or in its middle), as a link with bit errors would that a TCP checksum
// does not catch. Everything else passes unchanged both ways. Or a link that
// breaks: after passing so many of the console's bytes it closes both ends, or
// falls silent with both left open until the relay goes. It counts the bytes each
// way, and the console's by packet type, as a link counts them, and serves one
// connection, on a thread of its own, until either end closes.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "tests/support/PlainSocket.h"

namespace testsupport {

class FlippingRelay {
 public:
  struct Link {
    bool spoil = true;
    std::uint64_t breaksAfter = 0;  // console bytes passed before it breaks; 0: never
    // Console bytes passed before it passes nothing more either way, both ends
    // left open (a link cut where neither end hears of it); 0: never.
    std::uint64_t freezesAfter = 0;
    // Called on the relay's thread once it has broken or fallen silent (to wake a
    // thread that waits for it).
    std::function<void()> cut;
    // The packet type whose data is spoilt, once, at the first of its packets; 0: the
    // first file or piece packet. In the middle of its data block instead of at its
    // first byte when spoilMiddle.
    int spoilType = 0;
    bool spoilMiddle = false;
  };
  // spoil false: every byte passes unchanged, and the relay only counts.
  explicit FlippingRelay(unsigned sitePort, bool spoil = true) : FlippingRelay(sitePort, Link{.spoil = spoil}) {}
  FlippingRelay(unsigned sitePort, Link link);
  FlippingRelay(const FlippingRelay&) = delete;
  FlippingRelay& operator=(const FlippingRelay&) = delete;
  ~FlippingRelay();

  [[nodiscard]] unsigned port() const { return port_; }
  // The packet type whose byte was spoilt, 0 while none was.
  [[nodiscard]] int spoiltType() const { return spoilt_.load(); }
  // The console's bytes passed on to the site.
  [[nodiscard]] std::uint64_t consoleBytes() const { return passed_.load(); }
  // Whether the connection has ended, either end having closed or the link broken.
  [[nodiscard]] bool ended() const { return ended_.load(); }
  [[nodiscard]] std::uint64_t siteBytes() const { return siteBytes_.load(); }
  // The console's bytes in packets of a type (headers and blocks), for types 100 to 355.
  [[nodiscard]] std::uint64_t consoleBytesOfType(int type) const;

 private:
  void run();

  PlainSocket listener_;
  unsigned port_;
  unsigned sitePort_;
  Link link_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<std::uint64_t> passed_{0};
  std::atomic<int> spoilt_{0};
  std::atomic<std::uint64_t> siteBytes_{0};
  std::array<std::atomic<std::uint64_t>, 256> byType_{};
  std::thread thread_;
};

}  // namespace testsupport
