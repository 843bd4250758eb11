// A burst of 500 connect-and-close cycles, as monitoring probes make them, and then
// a real console's version request: the time until that console has its answer,
// from a `brisvane site` and from the simplest server doing the same work (a thread
// that accepts, answers a 12-byte request and closes), in the same run. The site
// serves its connections in order, so the console's answer also says the site has
// dealt with every probe before it. "ratio" is the site's time over the plain
// server's; the goals: no connect waits for a retry, and each cycle costs the site
// well under a millisecond.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/UniqueFd.h"
#include "tests/support/ChildProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

constexpr int kCycles = 500;
constexpr int kRuns = 7;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_burst: %s\n", what.c_str());
  std::exit(1);
}

sockaddr_in loopback(unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A connected socket and whether its connect needed a SYN retransmission.
struct Connection {
  UniqueFd fd;
  bool retried = false;
};

Connection connectTo(unsigned port) {
  Connection connection{UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))};
  const sockaddr_in address = loopback(port);
  if (::connect(connection.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("a connect failed");
  }
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(connection.fd.get(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
    connection.retried = info.tcpi_total_retrans != 0;
  }
  return connection;
}

bool readExactly(int fd, char* into, std::size_t count) {
  for (std::size_t got = 0; got < count;) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 30000) != 1) return false;
    const ssize_t n = ::recv(fd, into + got, count - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// One run: the burst, then the version request; seconds until its answer.
double burstThenConsole(unsigned port, int& retried) {
  const auto start = Clock::now();
  for (int cycle = 0; cycle < kCycles; ++cycle) retried += connectTo(port).retried ? 1 : 0;
  Connection console = connectTo(port);
  retried += console.retried ? 1 : 0;
  const char request[12] = {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (::send(console.fd.get(), request, sizeof request, MSG_NOSIGNAL) != sizeof request) fail("the request failed");
  char header[12];
  if (!readExactly(console.fd.get(), header, sizeof header)) fail("the console got no answer");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The simplest server of the same work: accept, answer a 12-byte request with 12
// bytes, close when the peer does.
class PlainServer {
 public:
  PlainServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fail("the plain server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  PlainServer(const PlainServer&) = delete;
  PlainServer& operator=(const PlainServer&) = delete;
  ~PlainServer() {
    stopping_ = true;
    (void)connectTo(port_);
    thread_.join();
  }
  [[nodiscard]] unsigned port() const { return port_; }

 private:
  void serve() {
    while (!stopping_) {
      UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      char request[12];
      if (peer && readExactly(peer.get(), request, sizeof request)) {
        (void)::send(peer.get(), request, sizeof request, MSG_NOSIGNAL);
      }
    }
  }

  UniqueFd listener_;
  unsigned port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const char* verdict(bool met) { return met ? "goal met" : "goal MISSED"; }

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "brisvane-burst-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("no scratch folder");
  const std::string root = pattern;
  const unsigned sitePort = PlainServer().port();  // freed again at once
  auto site = std::make_unique<testsupport::ChildProgram>(testsupport::ChildStart{
      .argv = {std::string(BRISVANE_BINARY_DIR) + "/bin/brisvane", "site", "--port", std::to_string(sitePort)},
      .environment = {{"BRISVANE_ROOT", root}},
      .directory = root});
  const auto line = site->waitForLine("site: listening", 60s);
  if (!line) fail("the site did not start: " + site->output());

  const PlainServer plain;
  std::vector<double> siteTimes;
  std::vector<double> plainTimes;
  int siteRetried = 0;
  int plainRetried = 0;
  for (int run = 0; run < kRuns; ++run) {
    if (run % 2 == 1) plainTimes.push_back(burstThenConsole(plain.port(), plainRetried));
    siteTimes.push_back(burstThenConsole(sitePort, siteRetried));
    // Its lines are read, so that it never waits on a full pipe.
    for (int closed = 0; closed <= kCycles; ++closed) {
      if (!site->waitForLine("site: connection closed", 60s)) fail("the site did not close every connection");
    }
    if (run % 2 == 0) plainTimes.push_back(burstThenConsole(plain.port(), plainRetried));
  }
  site->stop(60s);
  site.reset();
  std::error_code ignored;
  fs::remove_all(root, ignored);

  const double siteTime = median(siteTimes);
  const double plainTime = median(plainTimes);
  const double perCycle = siteTime / kCycles * 1000;
  std::printf("site, %d connect-and-close cycles then a console served: %.4f s, %.3f ms a cycle (median of %d)\n",
              kCycles, siteTime, perCycle, kRuns);
  std::printf("plain server, same work: %.4f s (median of %d)\n", plainTime, kRuns);
  std::printf("time ratio site/plain: %.2f\n", siteTime / plainTime);
  std::printf("connects that waited for a retry: site %d, plain %d (goal: none at the site): %s\n", siteRetried,
              plainRetried, verdict(siteRetried == 0));
  std::printf("site cost a cycle: %.3f ms (goal < 1 ms): %s\n", perCycle, verdict(perCycle < 1.0));
  return 0;
}
