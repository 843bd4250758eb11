// The site's hold on its connections: a console that sends nothing is dropped after
// the idle limit, a dead host is found out by keep-alive probes, and a connection
// that has ended never makes the next console look busy.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/net/ConnectionHealth.h"
#include "platform/registry/Registry.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"
#include "update/UpdateTransacation.h"

namespace {

using testsupport::headerBytes;
using testsupport::headerOf;
using testsupport::PlainSocket;
using testsupport::pumpUntil;
using testsupport::PrintTo;

constexpr const char* kSiteKey = "SOFTWARE\\VRENKO\\PORT\\";

// Whether the socket has something to read (bytes or the peer's close), without waiting.
bool readableNow(const PlainSocket& socket) {
  pollfd entry{socket.fd(), POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1;
}

// A file packet's info block: FILENAME = name, with its terminating zero.
std::string fileInfo(const std::string& name) { return "FILENAME \"" + name + "\"" + std::string(1, '\0'); }

// A file packet's header and info block, for data of the given length.
std::string fileHeader(const std::string& name, std::int32_t dataLength) {
  const std::string info = fileInfo(name);
  return headerBytes(brisvane::kPacketFile, static_cast<std::int32_t>(info.size()), dataLength) + info;
}

// A site listening in this process, its host window recording what it hears.
class Site : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    port_ = PlainSocket::listenOnLoopback().port();  // freed again at once
    session.SetRegValueString(HKEY_LOCAL_MACHINE, kSiteKey, "Faltrane", std::to_string(port_).c_str());
    session.SetSiteWnd(&host);
  }
  void listen() { ASSERT_EQ(session.BeginListen(0), 0); }

  // A console connected and accepted by the site.
  PlainSocket accepted() {
    const std::size_t before = host.count(brisvane::kMsgConnect);
    PlainSocket console = PlainSocket::connectTo(port_);
    EXPECT_TRUE(pumpUntil([&] { return host.count(brisvane::kMsgConnect) > before; }));
    return console;
  }

  // Whether the site answers a version request on this console with its version.
  bool answersVersion(const PlainSocket& console) {
    console.sendAll(headerBytes(brisvane::kPacketVersionRequest));
    if (!pumpUntil([&] { return readableNow(console); })) return false;
    return headerOf(console.receiveExactly(12)).type == brisvane::kPacketVersionReply;
  }

  // Whether the site ends the connection of this console, sending nothing more.
  bool dropped(const PlainSocket& console) {
    if (!pumpUntil([&] { return readableNow(console); })) return false;
    return console.receiveUntilClosed().empty();
  }

  unsigned port_ = 0;
  testsupport::RecordingWindow host;
  CUpdateTransacation session;
};

struct SilenceRow {
  const char* name;
  std::string sentFirst;  // what the console sends before it falls silent
};

class SilentConsole : public Site, public ::testing::WithParamInterface<SilenceRow> {};

TEST_P(SilentConsole, IsDroppedAfterTheLimitAndTheNextConsoleIsServed) {
  listen();
  session.SetIdleLimit(300);
  PlainSocket console = accepted();
  if (!GetParam().sentFirst.empty()) console.sendAll(GetParam().sentFirst);

  ASSERT_TRUE(pumpUntil([&] { return host.count(brisvane::kMsgConsoleIdle) == 1; }));
  EXPECT_TRUE(dropped(console));
  ASSERT_TRUE(pumpUntil([&] { return host.count(brisvane::kMsgPeerClosed) == 1; }));

  const PlainSocket next = accepted();
  EXPECT_TRUE(answersVersion(next));
  EXPECT_EQ(host.count(brisvane::kMsgConsoleBusy), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Silences, SilentConsole,
    ::testing::Values(SilenceRow{"fromTheStart", ""}, SilenceRow{"insideAHeader", headerBytes(100).substr(0, 5)},
                      SilenceRow{"insideAFilesData",
                                 fileHeader("a.txt", 1000) + "half"}),
    testsupport::RowName());

TEST_F(Site, TheStoredLimitIsTheOneKeptAndReportedInSeconds) {
  session.SetRegValueString(HKEY_LOCAL_MACHINE, kSiteKey, "IdleLimit", "1");
  listen();
  std::optional<WPARAM> reported;
  host.onMessage = [&](UINT message, WPARAM wParam) {
    if (message == brisvane::kMsgConsoleIdle) reported = wParam;
  };
  const auto start = std::chrono::steady_clock::now();
  PlainSocket console = accepted();
  ASSERT_TRUE(pumpUntil([&] { return reported.has_value(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(*reported, 1U);
  EXPECT_TRUE(dropped(console));
}

TEST_F(Site, AConsoleThatKeepsSendingInsideALongPacketIsNotDropped) {
  listen();
  session.SetIdleLimit(400);
  PlainSocket console = accepted();
  // A slow line: one packet whose data takes well over the limit to arrive, with
  // never more than a fifth of the limit between two pieces.
  constexpr int kPieces = 15;
  std::atomic<bool> sent{false};
  std::thread slow([&] {
    console.sendAll(fileHeader("a.txt", kPieces));
    for (int i = 0; i < kPieces; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
      console.sendAll("x");
    }
    sent = true;
  });
  const bool acknowledged = pumpUntil([&] { return sent && readableNow(console); });
  slow.join();
  ASSERT_TRUE(acknowledged);
  EXPECT_EQ(headerOf(console.receiveExactly(12)).type, brisvane::kPacketFileAck);
  EXPECT_EQ(host.count(brisvane::kMsgConsoleIdle), 0U);
}

// The descriptor of this process's socket whose peer is the given local port.
std::optional<int> socketWithPeerPort(unsigned port) {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return std::nullopt;
  std::optional<int> found;
  while (dirent* entry = readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (fd > 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port) {
      found = fd;
    }
  }
  closedir(folder);
  return found;
}

unsigned localPort(const PlainSocket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST_F(Site, AnAcceptedConsoleIsProbedSoThatAVanishedHostIsFoundOutWithinAMinute) {
  listen();
  const PlainSocket console = accepted();
  const auto fd = socketWithPeerPort(localPort(console));
  ASSERT_TRUE(fd.has_value());
  const auto settings = platform::keepAliveOf(static_cast<SOCKET>(*fd));
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->idle, std::chrono::seconds(30));
  EXPECT_EQ(settings->interval, std::chrono::seconds(10));
  EXPECT_EQ(settings->probes, 3);
}

TEST_F(Site, AConsoleRightAfterAConnectAndCloseIsServedAHundredTimes) {
  listen();
  for (int round = 0; round < 100; ++round) {
    PlainSocket probe = PlainSocket::connectTo(port_);
    probe.close();
    const PlainSocket console = PlainSocket::connectTo(port_);
    ASSERT_TRUE(answersVersion(console)) << "round " << round;
  }
  EXPECT_EQ(host.count(brisvane::kMsgConsoleBusy), 0U);
}

TEST_F(Site, AControlPacketAnnouncingAGibibyteIsRefusedAndTheConnectionEnds) {
  listen();
  const PlainSocket console = accepted();
  console.sendAll(headerBytes(brisvane::kPacketTransactionBegin, 0, 1 << 30));
  EXPECT_TRUE(dropped(console));
  const PlainSocket next = accepted();
  EXPECT_TRUE(answersVersion(next));
}

}  // namespace
