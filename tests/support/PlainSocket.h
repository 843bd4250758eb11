#pragma once

// A plain blocking POSIX TCP socket on the loopback interface, the far end for
// tests of the library's sockets. Every wait is bounded (kPeerPatienceMs); a wait
// that runs out fails the test instead of hanging it.

#include <cstddef>
#include <string>

namespace testsupport {

inline constexpr int kPeerPatienceMs = 10'000;

class PlainSocket {
 public:
  PlainSocket() = default;
  explicit PlainSocket(int fd) : fd_(fd) {}
  PlainSocket(PlainSocket&& other) noexcept;
  PlainSocket& operator=(PlainSocket&& other) noexcept;
  PlainSocket(const PlainSocket&) = delete;
  PlainSocket& operator=(const PlainSocket&) = delete;
  ~PlainSocket();

  // Listens on 127.0.0.1 on an ephemeral port. A receive buffer size other than 0
  // is fixed on the socket (and so on the accepted ones), which stops the kernel
  // from growing it: a peer that does not read then holds the sender back soon.
  [[nodiscard]] static PlainSocket listenOnLoopback(int receiveBuffer = 0);
  [[nodiscard]] static PlainSocket connectTo(unsigned port, int receiveBuffer = 0);
  // Bound to an ephemeral loopback port without listening: a connect to that port is
  // refused for as long as the socket lives, and no other socket can take the port.
  [[nodiscard]] static PlainSocket boundOnly();

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  [[nodiscard]] unsigned port() const;

  // Waits for a connection.
  [[nodiscard]] PlainSocket accept() const;
  void sendAll(const void* bytes, std::size_t count) const;
  void sendAll(const std::string& bytes) const { sendAll(bytes.data(), bytes.size()); }
  // Exactly count bytes, or what came before the peer closed or time ran out
  // (which fails the test).
  [[nodiscard]] std::string receiveExactly(std::size_t count) const;
  // What has come so far, without waiting.
  [[nodiscard]] std::string receiveWaiting() const;
  // Everything until the peer closes.
  [[nodiscard]] std::string receiveUntilClosed() const;
  // Whether the socket polls readable (data or the peer's close) within the time.
  [[nodiscard]] bool waitReadable(int milliseconds = kPeerPatienceMs) const;
  void shutdownWrite() const;
  void close();

 private:
  int fd_ = -1;
};


}  // namespace testsupport
