// A site whose peers ask for more than it should give: a control packet announcing a
// gibibyte, a packet the process has no memory left for, a burst of connections that
// close at once.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/PlainSocket.h"

namespace testsupport {
namespace {

// A figure of /proc/PID/status in KiB ("VmPeak", "VmSize"), none when missing.
std::optional<long> statusKiB(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return std::nullopt;
}

bool setAddressSpaceLimit(pid_t pid, rlim_t bytes) {
  const rlimit limit{bytes, RLIM_INFINITY};
  return prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

class ScarceResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startSuiteSite(machine_, site_); }
  static void TearDownTestSuite() { stopSuiteSite(machine_, site_); }
  void SetUp() override { ASSERT_NE(site_, nullptr); }

  // A console that connects and is accepted.
  static std::unique_ptr<WirePeer> acceptedPeer() {
    auto peer = std::make_unique<WirePeer>(site_->port());
    EXPECT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted")) << site_->output();
    return peer;
  }

  // Whether the site still serves a console: its version request is answered.
  static bool servesTheNextConsole() {
    auto next = acceptedPeer();
    next->send(100);
    const auto reply = next->receive();
    const bool served = reply.has_value() && reply->type == 101;
    next.reset();
    return site_->waitForLine("site: connection closed").has_value() && served;
  }

  static inline std::unique_ptr<SiteMachine> machine_;
  static inline std::unique_ptr<SiteProcess> site_;
};

TEST_F(ScarceResources, AGibibyteControlPacketIsRefusedWithTheSitesMemoryFlat) {
  const auto before = statusKiB(site_->pid(), "VmPeak");
  ASSERT_TRUE(before.has_value());
  auto peer = acceptedPeer();
  peer->sendHeader(200, 0, 1 << 30);
  EXPECT_TRUE(peer->closedBySite());
  ASSERT_TRUE(site_->waitForLine("site: connection closed"));

  const auto after = statusKiB(site_->pid(), "VmPeak");
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after - *before, 64 * 1024) << "KiB of address space taken";
  EXPECT_TRUE(servesTheNextConsole());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_F(ScarceResources, AnAllocationThatFailsEndsThatConnectionAndNeverTheSite) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's allocator does not live under an address-space limit";
  auto peer = acceptedPeer();
  const auto size = statusKiB(site_->pid(), "VmSize");
  ASSERT_TRUE(size.has_value());
  // Room for the site's small needs, none for the packet's mebibyte info block.
  ASSERT_TRUE(setAddressSpaceLimit(site_->pid(), static_cast<rlim_t>(*size) * 1024 + (256 << 10)));
  peer->sendHeader(200, 1 << 20, 0);
  const bool closed = peer->closedBySite();
  const bool ended = site_->waitForLine("site: connection closed").has_value();
  ASSERT_TRUE(setAddressSpaceLimit(site_->pid(), RLIM_INFINITY));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(ended) << site_->output();
  EXPECT_TRUE(servesTheNextConsole());
}

TEST_F(ScarceResources, UnderAnAddressSpaceLimitAGibibyteControlPacketLeavesTheSiteServing) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's allocator does not live under an address-space limit";
  const auto size = statusKiB(site_->pid(), "VmSize");
  ASSERT_TRUE(size.has_value());
  ASSERT_TRUE(setAddressSpaceLimit(site_->pid(), static_cast<rlim_t>(*size) * 1024 + (256 << 20)));
  auto peer = acceptedPeer();
  peer->sendHeader(200, 0, 1 << 30);
  EXPECT_TRUE(peer->closedBySite());
  EXPECT_TRUE(site_->waitForLine("site: connection closed"));
  EXPECT_TRUE(servesTheNextConsole());
  ASSERT_TRUE(setAddressSpaceLimit(site_->pid(), RLIM_INFINITY));
}

// The SYN retransmissions a connect needed: a connect that found the site's backlog
// full waited a second or more for its retry.
unsigned retransmissionsOf(const PlainSocket& socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket.fd(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return ~0U;
  return info.tcpi_total_retrans;
}

TEST_F(ScarceResources, ABurstOf500ConnectAndCloseCyclesMakesNoConsoleRetryOrWait) {
  constexpr int kCycles = 500;
  int retried = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    PlainSocket probe = PlainSocket::connectTo(site_->port());
    ASSERT_TRUE(probe.valid()) << "cycle " << cycle;
    retried += retransmissionsOf(probe) != 0 ? 1 : 0;
  }
  EXPECT_EQ(retried, 0) << "connects that waited for a retry";
  EXPECT_TRUE(servesTheNextConsole());
  EXPECT_EQ(site_->output().find("busy with another console"), std::string::npos) << site_->output();
}

}  // namespace
}  // namespace testsupport
