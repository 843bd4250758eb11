// One end of a packet exchange between two systems: the same program built for
// Linux and for Windows, each run as the console or as the site, over loopback.
//
//   brisvane_packet_peer site OTHER      listens on 127.0.0.1, says "port N" on a line
//                                        of its own, serves one console, and ends
//   brisvane_packet_peer console OTHER PORT
//
// OTHER names the system of the other end ("linux" or "windows"), which its greeting
// must name. The conversation: greetings both ways, an empty packet, a body of some
// MiB each way with every byte checked, then the console shuts its side down and
// each end must see the stream end at a packet's edge. Every check that fails is
// said on stderr; the exit code is 0 only when all held.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/ResultCodes.h"
#include "transport/BlockingSocket.h"

namespace {

#if defined(_WIN32)
constexpr const char* kThisSystem = "windows";
#else
constexpr const char* kThisSystem = "linux";
#endif

constexpr int kGreeting = 201;
constexpr int kAnswer = 202;
constexpr int kEmpty = 203;
constexpr int kBody = 204;
constexpr int kBodyBack = 205;
// Odd lengths of several MiB, so that no piece of the way lines up with them.
constexpr std::int32_t kBodyBytes = (5 << 20) + 3;
constexpr std::int32_t kBodyBackBytes = (3 << 20) + 1;

// No byte repeats its neighbour's place, so a piece lost, doubled or moved shows.
std::vector<char> pattern(std::int32_t length, unsigned seed) {
  std::vector<char> bytes(static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 4093 + seed * 17) & 0xff);
  }
  return bytes;
}

class Peer {
 public:
  explicit Peer(CBlockingSocket& socket, const char* role) : socket_(socket), role_(role) {}

  void check(bool held, const std::string& what) {
    if (!held) {
      std::fprintf(stderr, "%s on %s: %s\n", role_, kThisSystem, what.c_str());
      ++failures_;
    }
  }

  void send(int type, std::string_view infoText, std::vector<char> data = {}) {
    // The blocks are the caller's own writable memory, as the socket checks.
    std::string info(infoText);
    Network_Packet packet{type, static_cast<std::int32_t>(info.size()), static_cast<std::int32_t>(data.size()),
                          data.data(), info.data()};
    check(socket_.SendData(&packet) == brisvane::kOk, "the packet of type " + std::to_string(type) + " did not go");
  }

  // Fetches one packet and checks its type, info and data.
  void expect(int type, std::string_view info, const std::vector<char>& data = {}) {
    Network_Packet packet{};
    const long result = socket_.FetchToData(&packet);
    check(result == brisvane::kOk, "fetching the packet of type " + std::to_string(type) + " gave " + std::to_string(result));
    if (result == brisvane::kOk) {
      check(packet.type == type, "type " + std::to_string(packet.type) + " came for " + std::to_string(type));
      const std::string_view gotInfo(packet.info, static_cast<std::size_t>(packet.infoLength));
      check(gotInfo == info, "info \"" + std::string(gotInfo) + "\" came for \"" + std::string(info) + "\"");
      check(packet.dataLength == static_cast<std::int32_t>(data.size()),
            std::to_string(packet.dataLength) + " data bytes came for " + std::to_string(data.size()));
      if (packet.dataLength == static_cast<std::int32_t>(data.size()) && !data.empty()) {
        check(std::memcmp(packet.data, data.data(), data.size()) == 0, "the data bytes differ");
      }
    }
    CBlockingSocket::FreePacketMem(&packet);
  }

  // The stream has ended at a packet's edge: the peer closed, nothing was cut off
  // and nothing failed.
  void expectEnd() {
    Network_Packet packet{};
    const long result = socket_.FetchToData(&packet);
    check(result == brisvane::kBadHeader, "the end of the stream gave " + std::to_string(result) +
                                               " (161 for a clean close at a packet's edge)");
    check(packet.infoLength == 0 && packet.dataLength == 0, "bytes came after the last packet");
    CBlockingSocket::FreePacketMem(&packet);
  }

  [[nodiscard]] int failures() const { return failures_; }

 private:
  CBlockingSocket& socket_;
  const char* role_;
  int failures_ = 0;
};

std::string greeting(const char* role, const char* system) { return std::string("hello from the ") + role + " on " + system; }

int runSite(const char* other) {
  CBlockingSocket listener;
  if (!listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1") || !listener.Listen()) {
    std::fprintf(stderr, "site on %s: cannot listen (%d)\n", kThisSystem, WSAGetLastError());
    return 1;
  }
  CString address;
  UINT port = 0;
  listener.GetSockName(address, port);
  std::printf("port %u\n", port);
  std::fflush(stdout);

  CBlockingSocket socket;
  if (!listener.Accept(socket)) {
    std::fprintf(stderr, "site on %s: no console came (%d)\n", kThisSystem, WSAGetLastError());
    return 1;
  }
  listener.Close();
  Peer site(socket, "site");
  site.expect(kGreeting, greeting("console", other));
  site.send(kAnswer, greeting("site", kThisSystem));
  site.expect(kEmpty, "");
  const std::vector<char> body = pattern(kBodyBytes, 1);
  site.expect(kBody, "body", body);
  site.send(kBodyBack, std::to_string(body.size()), pattern(kBodyBackBytes, 2));
  site.expectEnd();
  socket.Close();
  std::printf("site on %s: %s\n", kThisSystem, site.failures() == 0 ? "every check held" : "checks failed");
  return site.failures() == 0 ? 0 : 1;
}

int runConsole(const char* other, int port) {
  CBlockingSocket socket;
  if (socket.ConnectTo("127.0.0.1", port) != brisvane::kOk) {
    std::fprintf(stderr, "console on %s: cannot connect to port %d (%d)\n", kThisSystem, port, WSAGetLastError());
    return 1;
  }
  Peer console(socket, "console");
  console.send(kGreeting, greeting("console", kThisSystem));
  console.expect(kAnswer, greeting("site", other));
  console.send(kEmpty, "");
  console.send(kBody, "body", pattern(kBodyBytes, 1));
  console.expect(kBodyBack, std::to_string(kBodyBytes), pattern(kBodyBackBytes, 2));
  console.check(socket.ShutDown(CAsyncSocket::sends) != FALSE, "the console's side would not shut down");
  console.expectEnd();
  socket.Close();
  std::printf("console on %s: %s\n", kThisSystem, console.failures() == 0 ? "every check held" : "checks failed");
  return console.failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view role = argc > 1 ? argv[1] : "";
  if (role == "site" && argc == 3) {
    return runSite(argv[2]);
  }
  if (role == "console" && argc == 4) {
    return runConsole(argv[2], std::atoi(argv[3]));
  }
  std::fprintf(stderr, "usage: brisvane_packet_peer site OTHER | console OTHER PORT\n");
  return 2;
}
