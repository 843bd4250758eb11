/*
 * Drives a network controller against a plain loopback socket and checks both ends: the bytes on
 * the wire and the numbered window messages the controller reports. The controller works on a
 * thread of its own, so a test makes a request or lets the peer send, then pumps messages until
 * the expected one has been counted. The fixture connects and clears the record first, so counts
 * in its tests start from zero. Received packets are fetched inside the 1125 handler; what went
 * out is read at the peer, mostly after a shutdown has ended the stream.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "common/ResultCodes.h"
#include "platform/sync/Event.h"
#include "platform/window/Window.h"
#include "protocol/WireLimits.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"
#include "tests/transport/TransportProbes.h"

namespace {

using testsupport::PlainSocket;
using testsupport::pumpUntil;
using testsupport::RecordedMessage;
using testsupport::RecordingWindow;
using testsupport::Files;
using testsupport::headerBytes;
using testsupport::headerOf;
using testsupport::ProbedController;
using testsupport::PrintTo;

// Milliseconds a helper thread waits for an event, so that a signal that never comes cannot block
// it for ever.
constexpr DWORD kPatience = 10'000;
constexpr UINT kReceive = 1125;
constexpr UINT kSent = 1126;
// The word parameter is 1 for a connection made and 0 for one that failed.
constexpr UINT kConnected = 1127;
constexpr UINT kClose = 1128;
constexpr UINT kAccept = 1129;
constexpr UINT kEnded = 1131;
// WM_USER is 1024, so this is 1924, clear of the controller's 1125 to 1131.
constexpr UINT kMarker = WM_USER + 900;

// Posted messages are handled in order, so once the marker has been seen, whatever was posted to
// the window before it has been recorded too. This is how a test shows that a message did not
// come. The count is compared with its earlier value, so the marker can be used repeatedly.
void settle(RecordingWindow& window) {
  const auto before = window.count(kMarker);
  PostMessageA(window.GetSafeHwnd(), kMarker, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return window.count(kMarker) > before; }));
}

// A controller that connected to a plain peer, reporting to a window of this thread.
class ConnectedController : public ::testing::Test {
 protected:
  void SetUp() override { connect(0); }
  // The order matters: the port exists only once the server listens, and no worker starts before a
  // window is set. The 1127 is awaited and then cleared, so tests see only what follows the
  // connection.
  void connect(int peerReceiveBuffer) {
    server = PlainSocket::listenOnLoopback(peerReceiveBuffer);
    ASSERT_EQ(controller->SetMsgWnd(&window), brisvane::kOk);
    controller->ConnectTo("127.0.0.1", static_cast<int>(server.port()), 0);
    peer = server.accept();
    ASSERT_TRUE(pumpUntil([&] { return window.count(kConnected) == 1; }));
    ASSERT_EQ(window.messages().back(), (RecordedMessage{kConnected, 1}));
    window.clear();
  }
  // The controller goes first, so its worker has ended before the packet's blocks are freed.
  void TearDown() override {
    controller.reset();
    CNetworkController::FreePacketMem(&packet);
  }
  // The word parameter of the next 1126.
  WPARAM sendOutcome() {
    EXPECT_TRUE(pumpUntil([&] { return window.count(kSent) == 1; }));
    for (const auto& m : window.messages()) {
      if (m.message == kSent) return m.wParam;
    }
    // All bits set, because 0 means success and a missing message must not pass for it.
    return ~WPARAM{0};
  }
  // What went out before the worker closed the socket on shutdown.
  std::string sentSoFar() {
    // The peer's read ends only at the close, so the connection is spent once this returns.
    controller->ShutDown();
    return peer.receiveUntilClosed();
  }
  // Collects GetData's results inside every 1125, as a host does.
  void takePacketsOnReceive() {
    // Must be called before the peer sends. Every 1125 adds to results, but only a fetched packet
    // adds to infos, so the two can differ in length.
    window.onMessage = [this](UINT message, WPARAM) {
      if (message != kReceive) return;
      Network_Packet got{};
      results.push_back(controller->GetData(&got));
      if (results.back() == brisvane::kOk) {
        // A packet without info has a null pointer, from which no std::string may be built.
        infos.emplace_back(got.info == nullptr ? "" : std::string(got.info, static_cast<std::size_t>(got.infoLength)));
      }
      CNetworkController::FreePacketMem(&got);
    };
  }

  RecordingWindow window;
  // Held by pointer so that a test can destroy the controller midway and still look at the window
  // and the peer.
  std::unique_ptr<ProbedController> controller = std::make_unique<ProbedController>();
  PlainSocket server;
  PlainSocket peer;
  Network_Packet packet{};
  std::vector<long> results;
  std::vector<std::string> infos;
};

// With a receive buffer of 64 KiB and a peer that does not read yet, a large send stays unfinished
// for as long as the test needs.
class ControllerToASlowReader : public ConnectedController {
 protected:
  void SetUp() override { connect(64 * 1024); }
};

// The refused null must not clear the window set before it: the report of the failed connection
// still arrives there.
TEST(NetworkController, SetMsgWndWithNullGives150AndKeepsTheWindow) {
  RecordingWindow window;
  ProbedController controller;
  ASSERT_EQ(controller.SetMsgWnd(&window), brisvane::kOk);
  EXPECT_EQ(controller.SetMsgWnd(nullptr), brisvane::kNoWindow);
  // Bound but not listening: the port stays reserved, and a connection to it is refused.
  const PlainSocket refusing = PlainSocket::boundOnly();
  controller.ConnectTo("127.0.0.1", static_cast<int>(refusing.port()), 0);
  ASSERT_TRUE(pumpUntil([&] { return window.count(kConnected) == 1; }));
  EXPECT_EQ(window.messages().front(), (RecordedMessage{kConnected, 0}));
  EXPECT_EQ(controller.IsConnected(), 0);
}

// Run and ConnectTo return nothing, so the missing thread handle is what shows that they started
// no worker.
TEST(NetworkController, NoWorkerStartsWithoutAWindow) {
  ProbedController controller;
  EXPECT_EQ(controller.BeginServer(0), brisvane::kNoWindow);
  controller.Run(0);
  controller.ConnectTo("127.0.0.1", 1, 0);
  EXPECT_EQ(controller.GetKThreadHandle(), nullptr);
}

// The info length counts the closing NUL: 11 characters and 1 make 12, so 24 bytes go out with the
// header.
TEST_F(ConnectedController, AnInfoOnlyPacketSendsHeaderAndInfo) {
  char info[] = "VERSION \"2\"";
  ASSERT_EQ(CNetworkController::SetPacket(&packet, 101, info, sizeof info, nullptr, 0), brisvane::kOk);
  ASSERT_EQ(controller->SendDataRequest(&packet), brisvane::kOk);
  EXPECT_EQ(sendOutcome(), 0U);
  const std::string wire = sentSoFar();
  EXPECT_EQ(wire, headerBytes(101, sizeof info, 0) + std::string(info, sizeof info));
}

TEST_F(ConnectedController, ABlockWhosePointerDoesNotCoverItsLengthGives151) {
  Network_Packet bad{101, 4, 0, nullptr, nullptr};
  EXPECT_EQ(controller->SendDataRequest(&bad), brisvane::kBadBlock);
}

// A missing file alone would be accepted here and reported later in 1126, so the code returned by
// the call comes from the packet check.
TEST_F(ConnectedController, AFileRequestWithoutAPacketOrWithAnUncoveredInfoBlockGives151) {
  for (const std::int32_t infoLength : {4, -1}) {
    Network_Packet bad{102, infoLength, 0, nullptr, nullptr};
    EXPECT_EQ(controller->SendFileRequest(&bad, "/nonexistent"), brisvane::kBadBlock) << infoLength;
  }
  EXPECT_EQ(controller->SendFileRequest(nullptr, "/nonexistent"), brisvane::kBadBlock);
}

// The 16 MiB cannot fit in the peer's small buffer. Once the 12 header bytes have arrived, the
// worker is known to be inside the send and stays there until the peer reads on.
TEST_F(ControllerToASlowReader, ARequestWhileSendingGives155AndLeavesTheSendAlone) {
  constexpr int kBig = 16 << 20;
  const std::string big(kBig, 'b');
  // The cast is sound because SetPacket copies from its source and does not write to it.
  ASSERT_EQ(CNetworkController::SetPacket(&packet, 102, nullptr, 0, const_cast<char*>(big.data()), kBig),
            brisvane::kOk);
  ASSERT_EQ(controller->SendDataRequest(&packet), brisvane::kOk);
  ASSERT_EQ(peer.receiveExactly(12), headerBytes(102, 0, kBig)) << "the worker is sending";
  Network_Packet other{};
  ASSERT_EQ(CNetworkController::SetPacket(&other, 100, nullptr, 0, nullptr, 0), brisvane::kOk);
  EXPECT_EQ(controller->SendDataRequest(&other), brisvane::kSendFailed);
  EXPECT_EQ(controller->SendFileRequest(&other, "/nonexistent"), brisvane::kSendFailed);
  // The peer must read everything before the outcome is awaited, since the send cannot finish
  // earlier.
  EXPECT_EQ(peer.receiveExactly(kBig), big);
  EXPECT_EQ(sendOutcome(), 0U);
  EXPECT_TRUE(sentSoFar().empty()) << "the refused requests sent nothing";
}

// The packet is set with a data length of 0; the 10000 in the header comes from the file. The
// file's bytes start at offset 32, after 12 of header and 20 of info.
TEST_F(ConnectedController, AFileOf10000BytesWith20InfoBytesSends10032) {
  Files files;
  std::string info(20, 'n');
  ASSERT_EQ(CNetworkController::SetPacket(&packet, 102, info.data(), 20, nullptr, 0), brisvane::kOk);
  ASSERT_EQ(controller->SendFileRequest(&packet, files.make("file.bin", 10000).c_str()), brisvane::kOk);
  EXPECT_EQ(sendOutcome(), 0U);
  EXPECT_EQ(controller->io.sends(), (std::vector<int>{10032})) << "header, info and so small a file in one send";
  const std::string wire = sentSoFar();
  ASSERT_EQ(wire.size(), 10032U);
  EXPECT_EQ(wire.substr(0, 12), headerBytes(102, 20, 10000));
  EXPECT_EQ(wire.substr(32), Files::contentOf(10000));
}

struct FileRow {
  const char* name;
  long size;  // -1: no file at all
  WPARAM expected;
};

const FileRow kFileRows[] = {
    {"Empty", 0, brisvane::kEmptyFile},
    {"Missing", -1, brisvane::kFileNotOpened},
};

class FileSendFaults : public ConnectedController, public ::testing::WithParamInterface<FileRow> {};

// The request itself is accepted, since the file is looked at only by the worker. Its fault must
// show before the header leaves, or the peer would wait for data that never comes.
TEST_P(FileSendFaults, AreReportedIn1126AndSendNothing) {
  Files files;
  const std::string path =
      GetParam().size < 0 ? files.path("absent") : files.make("file", static_cast<std::size_t>(GetParam().size));
  packet.type = 102;
  ASSERT_EQ(controller->SendFileRequest(&packet, path.c_str()), brisvane::kOk);
  EXPECT_EQ(sendOutcome(), GetParam().expected);
  EXPECT_TRUE(sentSoFar().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FileSendFaults, ::testing::ValuesIn(kFileRows), testsupport::RowName());

// The host is told of every header, even one with nothing to fetch, so a handler must be ready for
// GetData to give no packet.
TEST_F(ConnectedController, AHeaderWithoutBlocksGives161But1125StillComes) {
  takePacketsOnReceive();
  peer.sendAll(headerBytes(100, 0, 0));
  ASSERT_TRUE(pumpUntil([&] { return window.count(kReceive) == 1; }));
  EXPECT_EQ(results, (std::vector<long>{brisvane::kNoPacketReady}));
}

// Only the header is sent. Its 1001 is one over the limit of 1000, and the refusal must come from
// the length alone, without waiting for the block.
TEST_F(ConnectedController, ALengthOverTheLimitGives161) {
  brisvane::setMaxDataBytes(1000);
  takePacketsOnReceive();
  peer.sendAll(headerBytes(102, 0, 1001));
  ASSERT_TRUE(pumpUntil([&] { return window.count(kReceive) == 1; }));
  brisvane::setMaxDataBytes(0);
  EXPECT_EQ(results, (std::vector<long>{brisvane::kNoPacketReady}));
}

TEST_F(ConnectedController, GetDataTwiceGivesThePacketThen157) {
  std::vector<long> codes;
  std::string data;
  window.onMessage = [&](UINT message, WPARAM) {
    if (message != kReceive) return;
    Network_Packet got{};
    codes.push_back(controller->GetData(&got));
    // Copied before the release below, which frees the block.
    if (got.data != nullptr) data.assign(got.data, static_cast<std::size_t>(got.dataLength));
    CNetworkController::FreePacketMem(&got);
    Network_Packet again{};
    codes.push_back(controller->GetData(&again));
  };
  peer.sendAll(headerBytes(102, 0, 4) + "data");
  ASSERT_TRUE(pumpUntil([&] { return window.count(kReceive) == 1; }));
  EXPECT_EQ(codes, (std::vector<long>{brisvane::kOk, brisvane::kNoPacketReady}));
  EXPECT_EQ(data, "data");
}

// The 16 bytes go as 5 and 11. The second piece waits until the worker has received exactly 5 of
// the 12 it asked for; otherwise both could arrive together and the split would go untested. The
// far end has its own thread because this one must pump messages.
TEST_F(ConnectedController, AHeaderThatArrivesInTwoPiecesIsReadWhole) {
  takePacketsOnReceive();
  // Starts unset and resets by hand, so a signal given before the far end waits is not lost.
  CEvent firstPieceRead(FALSE, TRUE);
  controller->afterReceive = [&](int asked, int got) {
    if (asked == 12 && got == 5) firstPieceRead.SetEvent();
  };
  const std::string wire = headerBytes(103, 4, 0) + "done";
  std::thread farEnd([&] {
    peer.sendAll(wire.substr(0, 5));
    if (firstPieceRead.Lock(kPatience)) peer.sendAll(wire.substr(5));
  });
  ASSERT_TRUE(pumpUntil([&] { return window.count(kReceive) == 1; }));
  farEnd.join();
  EXPECT_EQ(results, (std::vector<long>{brisvane::kOk}));
  EXPECT_EQ(infos, (std::vector<std::string>{"done"}));
}

TEST_F(ConnectedController, APeerCloseGives1128Then1131) {
  peer.close();
  ASSERT_TRUE(pumpUntil([&] { return window.count(kEnded) == 1; }));
  EXPECT_EQ(window.numbers(), (std::vector<UINT>{kClose, kEnded}));
  EXPECT_EQ(controller->IsConnected(), 0);
}

// A second ConnectTo must neither drop the connection nor report anything; the marker alone in the
// record shows that.
TEST_F(ConnectedController, ConnectToWhileConnectedOnlyStoresTheAddress) {
  controller->ConnectTo("127.0.0.2", 1, 0);
  settle(window);
  EXPECT_EQ(window.numbers(), (std::vector<UINT>{kMarker}));
  EXPECT_STREQ(controller->storedAddress(), "127.0.0.2");
  EXPECT_EQ(controller->storedPort(), 1);
  EXPECT_EQ(controller->IsConnected(), 1);
}

// The header promises 100 info bytes and 3 come, so the worker blocks waiting for the other 97.
// The destructor has to break that read and wait for the thread.
TEST_F(ConnectedController, TheDestructorStopsAWorkerStuckInARead) {
  constexpr UINT kHeaderRead = WM_USER + 901;
  const HWND hwnd = window.GetSafeHwnd();
  controller->afterReceive = [hwnd](int asked, int) {
    if (asked == 12) PostMessageA(hwnd, kHeaderRead, 0, 0);
  };
  peer.sendAll(headerBytes(102, 100, 0) + "abc");  // then nothing more
  ASSERT_TRUE(pumpUntil([&] { return window.count(kHeaderRead) == 1; }));
  controller.reset();
  // Nothing is pumped after the reset, so a 1131 counted here was handled before the destructor
  // returned.
  EXPECT_EQ(window.count(kEnded), 1U) << "the worker ended inside the destructor";
  EXPECT_EQ(window.count(kReceive), 1U);
  EXPECT_TRUE(peer.receiveUntilClosed().empty());
}

// Both events become pending while the worker is held in the 1127 handler. The read must win, or a
// packet that had already arrived would be lost.
TEST(NetworkController, AShutdownPendingBehindAReadIsHandledAfterIt) {
  RecordingWindow window;
  ProbedController controller;
  PlainSocket server = PlainSocket::listenOnLoopback();
  PlainSocket peer;
  bool readSeen = false;
  controller.onReceiveNotification = [&] { readSeen = true; };
  std::vector<long> results;
  window.onMessage = [&](UINT message, WPARAM) {
    if (message == kConnected) {
      // The worker waits for this handler: make a read and a shutdown pending at once.
      peer.sendAll(headerBytes(103, 2, 0) + "ok");
      ASSERT_TRUE(pumpUntil([&] { return readSeen; }));
      controller.ShutDown();
    } else if (message == kReceive) {
      Network_Packet got{};
      results.push_back(controller.GetData(&got));
      CNetworkController::FreePacketMem(&got);
    }
  };
  ASSERT_EQ(controller.SetMsgWnd(&window), brisvane::kOk);
  controller.ConnectTo("127.0.0.1", static_cast<int>(server.port()), 0);
  // The accept comes before the pumping because the 1127 handler sends through this peer.
  peer = server.accept();
  ASSERT_TRUE(pumpUntil([&] { return window.count(kEnded) == 1; }));
  // No 1128 here: it reports a close by the peer, and this end was shut down by its own side.
  EXPECT_EQ(window.numbers(), (std::vector<UINT>{kConnected, kReceive, kEnded}));
  EXPECT_EQ(results, (std::vector<long>{brisvane::kOk}));
}

// The accepting controller only hands the connection over; Run then starts the worker of the other
// one, which reports to its own window. That window gets no 1127, since it never asked to connect.
TEST(NetworkController, AServerHandsAnAcceptedConnectionToAControllerThatReportsLikeAClient) {
  RecordingWindow serverWindow;
  RecordingWindow clientWindow;
  ProbedController server;
  ProbedController client;
  ASSERT_EQ(server.SetMsgWnd(&serverWindow), brisvane::kOk);
  ASSERT_EQ(client.SetMsgWnd(&clientWindow), brisvane::kOk);
  serverWindow.onMessage = [&](UINT message, WPARAM) {
    if (message == kAccept && server.Accept(client)) client.Run(0);
  };
  std::vector<std::string> infos;
  clientWindow.onMessage = [&](UINT message, WPARAM) {
    if (message != kReceive) return;
    Network_Packet got{};
    if (client.GetData(&got) == brisvane::kOk) infos.emplace_back(got.info, static_cast<std::size_t>(got.infoLength));
    CNetworkController::FreePacketMem(&got);
  };
  // Port 0 lets the system choose a free port, which GetSockName then reads back for the peer.
  ASSERT_EQ(server.BeginServer(0), brisvane::kOk);
  CString address;
  UINT port = 0;
  ASSERT_TRUE(server.GetSockName(address, port));
  PlainSocket peer = PlainSocket::connectTo(port);
  ASSERT_TRUE(pumpUntil([&] { return serverWindow.count(kAccept) == 1 && client.GetKThreadHandle() != nullptr; }));
  peer.sendAll(headerBytes(101, 3, 0) + "hey");
  ASSERT_TRUE(pumpUntil([&] { return infos.size() == 1; }));
  EXPECT_EQ(infos.front(), "hey");
  peer.close();
  ASSERT_TRUE(pumpUntil([&] { return clientWindow.count(kEnded) == 1; }));
  EXPECT_EQ(clientWindow.numbers(), (std::vector<UINT>{kReceive, kClose, kEnded}));
}

}  // namespace
