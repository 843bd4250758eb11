#pragma once

// A console that is no console: a plain socket speaking the packet wire form (a
// 12-byte little-endian header: type, info length, data length; then the blocks)
// to a site, so that a test can send what no well-behaved console sends. Its
// receives block in poll, bounded by the peer's patience, and dispatch nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/PlainSocket.h"

namespace testsupport {

struct WirePacket {
  std::int32_t type = 0;
  std::string info;  // with its terminating zero, as on the wire
  std::string data;
  // A property of the info block's list, none when it is not there.
  [[nodiscard]] std::optional<std::string> property(const std::string& key) const;
};

class WirePeer {
 public:
  explicit WirePeer(unsigned port) : socket_(PlainSocket::connectTo(port)) {}

  // The info text of a property list holding one property, with its terminating zero.
  [[nodiscard]] static std::string infoWith(const std::string& key, const std::string& value);
  // The same for several properties, in order.
  [[nodiscard]] static std::string infoWith(const std::vector<std::pair<std::string, std::string>>& properties);

  void sendHeader(std::int32_t type, std::int32_t infoLength, std::int32_t dataLength) const;
  // Bytes as they are, such as the first part of a packet's blocks.
  void sendBytes(const std::string& bytes) const;
  void send(std::int32_t type, const std::string& info = {}, const std::string& data = {}) const;
  // A file packet (102) as a console sends it.
  void sendFile(const std::string& name, const std::string& content) const;

  // The next packet, within the peer's patience; none when the site closed the
  // connection or sent no whole packet.
  [[nodiscard]] std::optional<WirePacket> receive() const;
  // Whether the site closes the connection (after sending nothing more).
  [[nodiscard]] bool closedBySite() const;

 private:
  PlainSocket socket_;
};

// A site that is no site: it listens on loopback and plays each console that
// connects by the test's script, on a thread of its own, one console at a time,
// until it is destroyed.
class HandPlayedSite {
 public:
  using Script = std::function<void(PlainSocket& console)>;
  explicit HandPlayedSite(Script script);
  HandPlayedSite(const HandPlayedSite&) = delete;
  HandPlayedSite& operator=(const HandPlayedSite&) = delete;
  ~HandPlayedSite();

  [[nodiscard]] unsigned port() const { return port_; }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Script steps. The console's version request (a header of type 100, both lengths 0).
  static bool readVersionRequest(PlainSocket& console);
  // A version reply whose VERSION property is the text given.
  static void sendVersion(const PlainSocket& console, const std::string& version);

 private:
  PlainSocket listener_;
  unsigned port_;
  Script script_;
  int stop_[2] = {-1, -1};  // a pipe: a byte in it ends the thread
  std::thread thread_;
};

// A site played by hand on the test's thread: it answers the version request and
// opens the transaction, then reads nothing more, so that a console's transfer stays
// under way for as long as the test needs.
class StalledSite {
 public:
  StalledSite() : listener_(PlainSocket::listenOnLoopback(4096)) {}
  [[nodiscard]] unsigned port() const { return listener_.port(); }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
  // Waits for the console, and answers it until the transfer begins.
  void answerUntilTheTransfer();

 private:
  PlainSocket listener_;
  PlainSocket peer_;
};

}  // namespace testsupport
