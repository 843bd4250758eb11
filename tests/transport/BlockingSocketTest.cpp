#include <gtest/gtest.h>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ResultCodes.h"
#include "parse/Parse.h"
#include "platform/net/ConnectionHealth.h"
#include "platform/sync/Event.h"
#include "platform/window/Window.h"
#include "protocol/WireLimits.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"
#include "tests/transport/TransportProbes.h"
#include "transport/PacketStream.h"
#include "transport/SendPacer.h"
#include "transport/TokenBucket.h"

namespace {

using testsupport::PlainSocket;
using testsupport::pumpUntil;
using testsupport::RecordedMessage;
using testsupport::RecordingWindow;
using testsupport::Files;
using testsupport::headerBytes;
using testsupport::headerOf;
using testsupport::ProbedBlockingSocket;
using testsupport::PrintTo;

// Longest wait, in milliseconds, of a helper thread for its event; when it runs out, the thread
// skips its second send.
constexpr DWORD kPatience = 10'000;
constexpr UINT kPoke = WM_USER + 1;
// The message numbers are written out here, so a change in what the socket reports makes these
// tests fail. WM_USER is 1024, so 1125 is WM_USER + 101 and kPoke, 1025, collides with none of
// them.
constexpr UINT kReceive = 1125;
constexpr UINT kClose = 1128;
constexpr UINT kAccept = 1129;

// A blocking socket connected with ConnectTo to a plain peer, reporting to a
// window of this thread.
class Connected : public ::testing::Test {
 protected:
  void SetUp() override { connect(0); }
  void connect(int peerReceiveBuffer) {
    server = PlainSocket::listenOnLoopback(peerReceiveBuffer);
    ASSERT_EQ(nearEnd.ConnectTo("127.0.0.1", static_cast<int>(server.port())), brisvane::kOk);
    peer = server.accept();
    nearEnd.SetMsgWnd(&window);
    CBlockingSocket::InitPacket(&packet);
  }
  void TearDown() override { CBlockingSocket::FreePacketMem(&packet); }

  // Everything the near end sent, once it has closed.
  std::string sentSoFar() {
    nearEnd.Close();
    return peer.receiveUntilClosed();
  }

  PlainSocket server;
  ProbedBlockingSocket nearEnd;
  PlainSocket peer;
  RecordingWindow window;
  Network_Packet packet;
};

class ConnectedToASlowReader : public Connected {
 protected:
  // A small receive buffer at the peer, which never reads during the send, keeps a 16 MiB file
  // from fitting into the system's buffers, so the send has to wait.
  void SetUp() override { connect(64 * 1024); }
};

TEST_F(Connected, Packet100IsExactlyTwelveBytes) {
  ASSERT_EQ(CBlockingSocket::SetPacket(&packet, 100, nullptr, 0, nullptr, 0), brisvane::kOk);
  ASSERT_EQ(nearEnd.SendData(&packet), brisvane::kOk);
  EXPECT_EQ(sentSoFar(), std::string("\x64\0\0\0\0\0\0\0\0\0\0\0", 12));
}

TEST_F(Connected, AFileNameInfoBlockIs17BytesAndItsZeroTravels) {
  CParse properties;
  properties.SetProperty("FILENAME", "a.txt");
  CString text;
  properties.Encode(text);
  ASSERT_EQ(text.GetLength(), 16);
  std::string info(text.GetString(), 16);
  info.push_back('\0');
  ASSERT_EQ(CBlockingSocket::SetPacket(&packet, 102, info.data(), 17, nullptr, 0), brisvane::kOk);
  ASSERT_EQ(nearEnd.SendData(&packet), brisvane::kOk);
  const std::string wire = sentSoFar();
  ASSERT_EQ(wire.size(), 29U);
  EXPECT_EQ(headerOf(wire).infoLength, 17);
  EXPECT_EQ(wire.substr(12), std::string("FILENAME \"a.txt\"\0", 17));
}

TEST_F(Connected, AFiveByteInfoBlockIsFollowedByExactlyFiveBytesBeforeTheNextHeader) {
  char info[] = "12345";
  ASSERT_EQ(CBlockingSocket::SetPacket(&packet, 103, info, 5, nullptr, 0), brisvane::kOk);
  ASSERT_EQ(nearEnd.SendData(&packet), brisvane::kOk);
  Network_Packet control{};
  ASSERT_EQ(CBlockingSocket::SetPacket(&control, 100, nullptr, 0, nullptr, 0), brisvane::kOk);
  ASSERT_EQ(nearEnd.SendData(&control), brisvane::kOk);
  const std::string wire = sentSoFar();
  ASSERT_EQ(wire.size(), 29U);
  EXPECT_EQ(wire.substr(12, 5), "12345");
  EXPECT_EQ(wire.substr(17), headerBytes(100, 0, 0));
}

TEST_F(Connected, ABlockWhosePointerDoesNotCoverItsLengthGives151AndSendsNothing) {
  Network_Packet noData{100, 0, 10, nullptr, nullptr};
  EXPECT_EQ(nearEnd.SendData(&noData), brisvane::kBadBlock);
  Network_Packet noInfo{100, 3, 0, nullptr, nullptr};
  EXPECT_EQ(nearEnd.SendData(&noInfo), brisvane::kBadBlock);
  EXPECT_TRUE(sentSoFar().empty());
}

TEST(BlockingSocket, BeginListenOnATakenPortGives158AndStaysNotListening) {
  PlainSocket taken = PlainSocket::listenOnLoopback();
  ProbedBlockingSocket socket;
  EXPECT_EQ(socket.BeginListen(static_cast<int>(taken.port())), brisvane::kSocketNotCreated);
  EXPECT_FALSE(socket.isListening());
  EXPECT_EQ(socket.m_hSocket, INVALID_SOCKET);
}

TEST(BlockingSocket, AListeningSocketReportsAcceptsAndItsListeningFlag) {
  ProbedBlockingSocket listener;
  RecordingWindow window;
  listener.SetMsgWnd(&window);
  // Port 0 lets the system pick a free port, which GetSockName then reads back for the peer to
  // connect to.
  ASSERT_EQ(listener.BeginListen(0), brisvane::kOk);
  EXPECT_TRUE(listener.isListening());
  CString address;
  UINT port = 0;
  ASSERT_TRUE(listener.GetSockName(address, port));
  PlainSocket peer = PlainSocket::connectTo(port);
  ASSERT_TRUE(pumpUntil([&] { return window.count(kAccept) == 1; }));
  EXPECT_EQ(window.messages().back(), (RecordedMessage{kAccept, 0}));
  EXPECT_EQ(listener.IsConnected(), 1) << "the flag is set on the listening socket";
  CBlockingSocket accepted;
  EXPECT_TRUE(listener.Accept(accepted));
  listener.fireClose();
  // The word parameter of 1128 tells the two kinds of socket apart: 1 from a listening socket, 0
  // from a connected one.
  EXPECT_EQ(window.messages().back(), (RecordedMessage{kClose, 1}));
  EXPECT_EQ(listener.IsConnected(), 0);
}

TEST(BlockingSocket, ConnectToAClosedPortGives166ClosedButKeepsAddressAndPort) {
  ProbedBlockingSocket socket;
  // Bound but not listening, this socket makes the connection fail and also holds the port, so no
  // other program can start listening there while the test runs.
  const PlainSocket refusing = PlainSocket::boundOnly();
  const auto port = static_cast<int>(refusing.port());
  EXPECT_EQ(socket.ConnectTo("127.0.0.1", port), brisvane::kConnectFailed);
  EXPECT_EQ(socket.m_hSocket, INVALID_SOCKET);
  EXPECT_STREQ(socket.storedAddress(), "127.0.0.1");
  EXPECT_EQ(socket.storedPort(), port);
}

// A watched connection gives up on a dead link within seconds; an unwatched one keeps
// the kernel's bounds of minutes, as every connection had before.
TEST(BlockingSocket, AWatchedLinkGivesUpWithinSecondsAndAnUnwatchedOneKeepsTheKernelsBounds) {
#ifdef _WIN32
  GTEST_SKIP() << "the bounds on a dead link are not set on Windows yet: a connection keeps the system's own";
#endif
  struct Row {
    bool watched;
    int connectRetries;
    long long unacknowledgedMs;
    bool probed;
  };
  const int kernelRetries = [] {
    ProbedBlockingSocket plain;
    const PlainSocket server = PlainSocket::listenOnLoopback(0);
    EXPECT_EQ(plain.ConnectTo("127.0.0.1", static_cast<int>(server.port())), brisvane::kOk);
    return platform::connectRetriesOf(plain.m_hSocket).value_or(-1);
  }();
  ASSERT_GT(kernelRetries, 2);
  for (const Row row : {Row{true, 2, 20000, true}, Row{false, kernelRetries, 0, false}}) {
    ProbedBlockingSocket socket;
    if (row.watched) {
      socket.WatchLink(
          CBlockingSocket::LinkWatch{2, platform::KeepAlive{std::chrono::seconds(10), std::chrono::seconds(5), 2}});
    }
    const PlainSocket server = PlainSocket::listenOnLoopback(0);
    ASSERT_EQ(socket.ConnectTo("127.0.0.1", static_cast<int>(server.port())), brisvane::kOk);
    EXPECT_EQ(platform::connectRetriesOf(socket.m_hSocket), row.connectRetries) << "watched " << row.watched;
    EXPECT_EQ(platform::unacknowledgedLimitOf(socket.m_hSocket),
              std::optional(std::chrono::milliseconds(row.unacknowledgedMs)))
        << "watched " << row.watched;
    // A console waiting for the site's answer sends nothing: only probes find a dead
    // link then.
    const auto probes = platform::keepAliveOf(socket.m_hSocket);
    EXPECT_EQ(probes.has_value(), row.probed) << "watched " << row.watched;
    if (probes && row.probed) {
      EXPECT_EQ(probes->idle, std::chrono::seconds(10));
      EXPECT_EQ(probes->interval, std::chrono::seconds(5));
      EXPECT_EQ(probes->probes, 2);
    }
  }
}

TEST_F(Connected, SetMsgWndWithNullKeepsTheWindow) {
  nearEnd.SetMsgWnd(nullptr);
  nearEnd.fireClose();
  EXPECT_EQ(window.messages(), (std::vector<RecordedMessage>{{kClose, 0}}));
}

TEST_F(Connected, ArrivingBytesBecome1125AndThePeersClose1128) {
  peer.sendAll("x");
  ASSERT_TRUE(pumpUntil([&] { return window.count(kReceive) == 1; }));
  EXPECT_EQ(window.messages().back(), (RecordedMessage{kReceive, 0}));
  char byte = 0;
  ASSERT_EQ(nearEnd.Receive(&byte, 1), 1);
  peer.close();
  ASSERT_TRUE(pumpUntil([&] { return window.count(kClose) == 1; }));
  EXPECT_EQ(window.messages().back(), (RecordedMessage{kClose, 0}));
  EXPECT_EQ(nearEnd.IsConnected(), 0);
}

TEST_F(Connected, AnEmptyFileGives144AndSendsNothing) {
  Files files;
  packet.type = 102;
  ASSERT_EQ(nearEnd.SendFile(&packet, files.make("small.bin", 10).c_str()), brisvane::kOk);
  ASSERT_EQ(nearEnd.GetSendBytes(), 22);
  EXPECT_EQ(nearEnd.SendFile(&packet, files.make("empty.bin", 0).c_str()), brisvane::kEmptyFile);
  EXPECT_EQ(nearEnd.GetSendBytes(), 0);
  EXPECT_EQ(sentSoFar().size(), 22U) << "only the first file went";
}

TEST_F(Connected, AMissingFileGives141) {
  Files files;
  packet.type = 102;
  EXPECT_EQ(nearEnd.SendFile(&packet, files.path("nothing-here").c_str()), brisvane::kFileNotOpened);
  EXPECT_TRUE(sentSoFar().empty());
}

TEST_F(Connected, ATenThousandByteFileGoesAsOnePacketOf10032Bytes) {
  Files files;
  std::string info(20, 'i');
  ASSERT_EQ(CBlockingSocket::SetPacket(&packet, 102, info.data(), 20, nullptr, 0), brisvane::kOk);
  ASSERT_EQ(nearEnd.SendFile(&packet, files.make("package.bin", 10000).c_str()), brisvane::kOk);
  // A file this small is read into the header's send: the packet leaves in one piece.
  EXPECT_EQ(nearEnd.io.sends(), (std::vector<int>{10032}));
  EXPECT_EQ(nearEnd.GetSendBytes(), 10032);
  EXPECT_EQ(packet.dataLength, 10000);
  const std::string wire = sentSoFar();
  ASSERT_EQ(wire.size(), 10032U);
  EXPECT_EQ(wire.substr(0, 12), headerBytes(102, 20, 10000));
  EXPECT_EQ(wire.substr(12, 20), info);
  EXPECT_EQ(wire.substr(32), Files::contentOf(10000));
}

TEST_F(Connected, ALargeFileGoesFromTheFileStraightToTheSocketAfterHeaderAndInfo) {
  Files files;
  constexpr int kLength = 1 << 20;
  std::string info(20, 'i');
  ASSERT_EQ(CBlockingSocket::SetPacket(&packet, 102, info.data(), 20, nullptr, 0), brisvane::kOk);
  std::future<std::string> wire = std::async(std::launch::async, [this] { return peer.receiveExactly(32 + kLength); });
  ASSERT_EQ(nearEnd.SendFile(&packet, files.make("large.bin", kLength).c_str()), brisvane::kOk);
  EXPECT_EQ(nearEnd.io.sends(), (std::vector<int>{32})) << "header and info in one send, then only the file";
  EXPECT_EQ(nearEnd.GetSendBytes(), 32 + kLength);
  const std::string received = wire.get();
  EXPECT_EQ(received.substr(0, 32), headerBytes(102, 20, kLength) + info);
  EXPECT_EQ(received.substr(32), Files::contentOf(kLength));
}

TEST_F(Connected, AFileThatShrinksDuringTheSendEndsTheTransferWith143) {
  Files files;
  // Larger than one send, so that its bytes follow the header's send.
  const std::string path = files.make("shrinking.bin", 2 * brisvane::kOneSendBytes);
  nearEnd.afterSend = [&](int asked) {
    if (asked == 12) {  // the header announced the whole file
      std::error_code error;
      std::filesystem::resize_file(path, 5000, error);
      ASSERT_FALSE(error) << error.message();
      nearEnd.afterSend = nullptr;
    }
  };
  packet.type = 102;
  EXPECT_EQ(nearEnd.SendFile(&packet, path.c_str()), brisvane::kNothingRead);
  EXPECT_EQ(sentSoFar().size(), 12U + 5000U) << "what the file still had went, then the transfer ended";
}

TEST_F(ConnectedToASlowReader, ACancelledFileSendGives155) {
  Files files;
  const std::string path = files.make("large.bin", 16 << 20);
  window.onMessage = [&](UINT message, WPARAM) {
    if (message == kPoke) nearEnd.CancelBlockingCall();
  };
  PostMessageA(window.GetSafeHwnd(), kPoke, 0, 0);
  packet.type = 102;
  EXPECT_EQ(nearEnd.SendFile(&packet, path.c_str()), brisvane::kSendFailed);
  EXPECT_LT(nearEnd.GetSendBytes(), 12 + (16 << 20));
}

// A capped send waits for its cap dispatching messages: a send started from inside
// the wait would cut into the packet under way, so it is refused; a cancel ends the
// wait, and what went is a part of the packet and nothing else.
TEST_F(Connected, APacedSendRefusesASendFromItsWaitAndEndsWhenCancelled) {
  const auto cap = std::make_shared<brisvane::TokenBucket>(1000, 256);
  nearEnd.SetSendPacer(std::make_shared<brisvane::SendPacer>(std::vector<std::shared_ptr<brisvane::TokenBucket>>{cap}));
  int nested = 0;
  int nestedError = 0;
  window.onMessage = [&](UINT message, WPARAM) {
    if (message != kPoke) return;
    const char other[] = "other";
    nested = nearEnd.Send(other, 5);
    nestedError = WSAGetLastError();
    nearEnd.CancelPacedWait();
  };
  PostMessageA(window.GetSafeHwnd(), kPoke, 0, 0);
  std::string data(4096, 'd');
  ASSERT_EQ(CBlockingSocket::SetPacket(&packet, 102, nullptr, 0, data.data(), static_cast<int>(data.size())),
            brisvane::kOk);
  EXPECT_EQ(nearEnd.SendData(&packet), brisvane::kSendFailed);
  EXPECT_EQ(nested, SOCKET_ERROR);
  EXPECT_EQ(nestedError, WSAEINPROGRESS);
  const std::string sent = sentSoFar();
  EXPECT_LT(sent.size(), 12U + data.size());
  EXPECT_EQ(sent, (headerBytes(102, 0, 4096) + data).substr(0, sent.size())) << "a part of the packet alone";
}

TEST_F(Connected, FetchReadsAWholePacketThatTheRecordThenOwns) {
  peer.sendAll(headerBytes(101, 4, 3) + std::string("ver\0xyz", 7));
  ASSERT_EQ(nearEnd.FetchToData(&packet), brisvane::kOk);
  EXPECT_EQ(packet.type, 101);
  ASSERT_EQ(packet.infoLength, 4);
  ASSERT_EQ(packet.dataLength, 3);
  EXPECT_EQ(std::string(packet.info, 4), std::string("ver\0", 4));
  EXPECT_EQ(std::string(packet.data, 3), "xyz");
}

TEST_F(Connected, AHeaderThatArrivesInTwoPiecesIsReadWhole) {
  CEvent firstPieceRead(FALSE, TRUE);
  nearEnd.afterReceive = [&](int asked, int got) {
    if (asked == 12 && got == 5) firstPieceRead.SetEvent();
  };
  const std::string wire = headerBytes(101, 2, 0) + "ok";
  std::thread farEnd([&] {
    peer.sendAll(wire.substr(0, 5));
    if (firstPieceRead.Lock(kPatience)) peer.sendAll(wire.substr(5));
  });
  const long result = nearEnd.FetchToData(&packet);
  farEnd.join();
  ASSERT_EQ(result, brisvane::kOk);
  EXPECT_EQ(nearEnd.io.receives().front(), 5);
  EXPECT_EQ(packet.type, 101);
  EXPECT_EQ(std::string(packet.info, 2), "ok");
}

struct FaultRow {
  const char* name;
  std::string sent;  // what the peer sends before it closes
  long expected;
  bool reportsClose;  // FetchToData itself sends 1128 with word parameter 0
};

// A close inside the header gives kBadHeader, and a close inside a block gives kReceiveFailed with
// a close report. The second row sends type 101 and one byte of the info length; the last delivers
// its 2 info bytes but only 40 of 100 data bytes.
const FaultRow kFaults[] = {
    {"ClosedBeforeAnything", "", brisvane::kBadHeader, false},
    {"FiveHeaderBytesThenClosed", std::string("\x65\0\0\0\x01", 5), brisvane::kBadHeader, false},
    {"ClosedInsideTheInfoBlock", headerBytes(101, 8, 0) + "abc", brisvane::kReceiveFailed, true},
    {"ClosedInsideTheDataBlock", headerBytes(102, 2, 100) + "ab" + std::string(40, 'd'), brisvane::kReceiveFailed,
     true},
};

class FetchFaults : public Connected, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(FetchFaults, GiveTheirCode) {
  peer.sendAll(GetParam().sent);
  peer.close();
  EXPECT_EQ(nearEnd.FetchToData(&packet), GetParam().expected);
  if (GetParam().reportsClose) {
    const auto messages = window.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), RecordedMessage{kClose, 0}), messages.end());
    EXPECT_EQ(nearEnd.IsConnected(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FetchFaults, ::testing::ValuesIn(kFaults), testsupport::RowName());

struct RefusedRow {
  const char* name;
  std::int32_t infoLength;
  std::int32_t dataLength;
};

const RefusedRow kRefused[] = {
    {"NegativeInfo", -1, 0},
    {"NegativeData", 0, -5},
    {"InfoOver1MiB", brisvane::kMaxInfoBytes + 1, 0},
    {"DataOverTheLimit", 0, 4097},
};

class RefusedLengths : public Connected, public ::testing::WithParamInterface<RefusedRow> {
 protected:
  void SetUp() override {
    // The limit is not part of the socket but shared, so TearDown sets it back to 0 to keep 4096
    // from reaching later tests. The row with 4097 data bytes is one over it.
    brisvane::setMaxDataBytes(4096);
    Connected::SetUp();
  }
  void TearDown() override {
    brisvane::setMaxDataBytes(0);
    Connected::TearDown();
  }
};

TEST_P(RefusedLengths, Give161BeforeAnythingIsAllocated) {
  peer.sendAll(headerBytes(102, GetParam().infoLength, GetParam().dataLength));
  EXPECT_EQ(nearEnd.FetchToData(&packet), brisvane::kBadHeader);
  EXPECT_EQ(packet.info, nullptr);
  EXPECT_EQ(packet.data, nullptr);
  EXPECT_EQ(packet.infoLength, 0);
  EXPECT_EQ(packet.dataLength, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedLengths, ::testing::ValuesIn(kRefused), testsupport::RowName());

TEST_F(Connected, ABlockAtTheLimitIsTaken) {
  brisvane::setMaxDataBytes(4096);
  peer.sendAll(headerBytes(102, 0, 4096) + std::string(4096, 'z'));
  EXPECT_EQ(nearEnd.FetchToData(&packet), brisvane::kOk);
  brisvane::setMaxDataBytes(0);
}

// As the session does: every 1125 reads one packet.
TEST_F(Connected, AReceiveNotificationNeverStartsAFetchInsideAFetch) {
  int depth = 0;
  int deepest = 0;
  std::vector<std::string> infos;
  CEvent halfRead(FALSE, TRUE);
  window.onMessage = [&](UINT message, WPARAM) {
    if (message != kReceive) return;
    ++depth;
    deepest = std::max(deepest, depth);
    Network_Packet got{};
    if (nearEnd.FetchToData(&got) == brisvane::kOk) infos.emplace_back(got.info, static_cast<std::size_t>(got.infoLength));
    CBlockingSocket::FreePacketMem(&got);
    --depth;
  };
  nearEnd.afterReceive = [&](int asked, int) {
    if (asked == 6) halfRead.SetEvent();  // the first packet's info block, of which half came
  };
  const std::string first = headerBytes(103, 6, 0) + "first!";
  const std::string second = headerBytes(103, 6, 0) + "second";
  std::thread farEnd([&] {
    peer.sendAll(first.substr(0, 15));
    if (halfRead.Lock(kPatience)) peer.sendAll(first.substr(15) + second);
  });
  ASSERT_TRUE(pumpUntil([&] { return infos.size() == 2; }));
  farEnd.join();
  EXPECT_EQ(infos, (std::vector<std::string>{"first!", "second"}));
  EXPECT_EQ(deepest, 1);
}

// Small packets that come together are read off the socket at once; each is still
// notified and fetched whole in its turn, and the close waits for them.
struct TogetherRow {
  const char* name;
  bool peerCloses;
};

class PacketsThatComeTogether : public Connected, public ::testing::WithParamInterface<TogetherRow> {};

TEST_P(PacketsThatComeTogether, AreEachNotifiedAndFetchedBeforeTheClose) {
  std::vector<std::string> infos;
  window.onMessage = [&](UINT message, WPARAM) {
    if (message != kReceive) return;
    Network_Packet got{};  // one packet a notification, as a session takes them
    if (nearEnd.FetchToData(&got) == brisvane::kOk) infos.emplace_back(got.info, static_cast<std::size_t>(got.infoLength));
    CBlockingSocket::FreePacketMem(&got);
  };
  std::string wire;
  for (const char* info : {"one", "two", "six"}) wire += headerBytes(103, 3, 0) + info;
  peer.sendAll(wire);
  if (GetParam().peerCloses) peer.close();
  ASSERT_TRUE(pumpUntil([&] { return infos.size() == 3 && (!GetParam().peerCloses || window.count(kClose) == 1); }));
  EXPECT_EQ(infos, (std::vector<std::string>{"one", "two", "six"}));
  const auto messages = window.messages();
  const auto close = std::find(messages.begin(), messages.end(), RecordedMessage{kClose, 0});
  EXPECT_EQ(std::count(messages.begin(), close, RecordedMessage{kReceive, 0}), 3) << "every packet before the close";
  EXPECT_FALSE(nearEnd.NextPacketHere());
}

INSTANTIATE_TEST_SUITE_P(Rows, PacketsThatComeTogether,
                         ::testing::Values(TogetherRow{"peerStays", false}, TogetherRow{"peerCloses", true}),
                         testsupport::RowName());

struct HereRow {
  const char* name;
  int dataLength;
  bool whole;  // all of it is sent, else all but its last byte
};

class NextPacketHere : public Connected, public ::testing::WithParamInterface<HereRow> {};

TEST_P(NextPacketHere, TellsAWholePacketFromAPartOfOne) {
  const std::string wire = headerBytes(102, 4, GetParam().dataLength) + "info" +
                           std::string(static_cast<std::size_t>(GetParam().dataLength), 'd');
  peer.sendAll(wire.substr(0, 15));
  EXPECT_FALSE(nearEnd.NextPacketHere());
  peer.sendAll(wire.substr(15, wire.size() - 15 - (GetParam().whole ? 0 : 1)));
  if (GetParam().whole) {
    ASSERT_TRUE(pumpUntil([&] { return nearEnd.NextPacketHere(); }));
    ASSERT_EQ(nearEnd.FetchToData(&packet), brisvane::kOk);
    EXPECT_EQ(packet.dataLength, GetParam().dataLength);
  } else {
    // Loopback bytes are in the near end's queue once the peer's send returns.
    EXPECT_FALSE(nearEnd.NextPacketHere());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, NextPacketHere,
                         ::testing::Values(HereRow{"smallWhole", 2, true}, HereRow{"smallAllButOneByte", 2, false},
                                           HereRow{"largerThanTheReadAheadWhole", 100000, true},
                                           HereRow{"largerThanTheReadAheadAllButOneByte", 100000, false}),
                         testsupport::RowName());

// A file descriptor of the C library's for a sink, on either system.
#if defined(_WIN32)
int openScratch(const std::string& path) {
  return ::_open(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
void closeScratch(int fd) { ::_close(fd); }
int readScratch(int fd, std::string& into) {
  ::_lseeki64(fd, 0, SEEK_SET);
  return ::_read(fd, into.data(), static_cast<unsigned>(into.size()));
}
#else
int openScratch(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }
void closeScratch(int fd) { ::close(fd); }
ssize_t readScratch(int fd, std::string& into) { return ::pread(fd, into.data(), into.size(), 0); }
#endif

// A sink for FetchStreaming that records what it is given: into a file of its own
// when it has one, else in memory; it stops taking bytes after `stopAfter`.
class RecordingSink : public CBlockingSocket::DataSink {
 public:
  RecordingSink(const Files& files, bool toFile, std::size_t stopAfter)
      : path_(files.path("sink.bin")), stopAfter_(stopAfter) {
    if (toFile) fd_ = openScratch(path_);
  }
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;
  ~RecordingSink() override {
    if (fd_ >= 0) closeScratch(fd_);
  }

  int file() override { return fd_; }
  bool write(const char* bytes, int count) override {
    memory.append(bytes, static_cast<std::size_t>(count));
    return memory.size() < stopAfter_;
  }
  bool moved(int count, int fileError) override {
    movedBytes += static_cast<std::size_t>(count);
    errors += fileError != 0 ? 1 : 0;
    return movedBytes < stopAfter_;
  }
  [[nodiscard]] std::string fileContent() const {
    std::string content(movedBytes + 1, '\0');
    const auto got = readScratch(fd_, content);
    content.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return content;
  }

  std::string memory;
  std::size_t movedBytes = 0;
  int errors = 0;

 private:
  std::string path_;
  std::size_t stopAfter_;
  int fd_ = -1;
};

struct SinkRow {
  const char* name;
  bool toFile;
  std::size_t stopAfter;  // the sink takes no more once it holds this many bytes
};

class FetchIntoSink : public Connected, public ::testing::WithParamInterface<SinkRow> {};

TEST_P(FetchIntoSink, TakesTheBlockOrDropsWhatItRefusesAndTheNextPacketFollows) {
  constexpr int kLength = 3 << 20;
  const std::string body = Files::contentOf(kLength);
  const std::string wire = headerBytes(102, 5, kLength) + std::string("name\0", 5) + body + headerBytes(100);
  auto sending = std::async(std::launch::async, [&] { peer.sendAll(wire); });
  Files files;
  RecordingSink sink(files, GetParam().toFile, GetParam().stopAfter);
  const long result = nearEnd.FetchStreaming(&packet, [&](const Network_Packet& announced) -> CBlockingSocket::DataSink* {
    EXPECT_EQ(std::string(announced.info, 5), std::string("name\0", 5)) << "the info block is there first";
    return &sink;
  });
  ASSERT_EQ(result, brisvane::kOk);
  EXPECT_EQ(packet.data, nullptr);
  EXPECT_EQ(packet.dataLength, kLength);
  const std::string taken = GetParam().toFile ? sink.fileContent() : sink.memory;
  if (GetParam().stopAfter >= body.size()) {
    EXPECT_EQ(taken, body);
  } else {
    EXPECT_GE(taken.size(), GetParam().stopAfter);
    EXPECT_LT(taken.size(), body.size()) << "the rest was dropped";
    EXPECT_EQ(taken, body.substr(0, taken.size()));
  }
  if (GetParam().toFile && GetParam().stopAfter >= body.size()) {
    EXPECT_EQ(nearEnd.io.receives(), (std::vector<int>{12, 5})) << "only header and info pass through a buffer";
    EXPECT_EQ(sink.errors, 0);
  } else if (!GetParam().toFile) {
    EXPECT_TRUE(nearEnd.io.fileReceives().empty());
  }
  sending.get();
  Network_Packet next{};
  EXPECT_EQ(nearEnd.FetchToData(&next), brisvane::kOk);
  EXPECT_EQ(next.type, 100) << "the stream is still aligned to its packets";
}

INSTANTIATE_TEST_SUITE_P(Sinks, FetchIntoSink,
                         ::testing::Values(SinkRow{"intoAFile", true, std::size_t{1} << 30},
                                           SinkRow{"inMemory", false, std::size_t{1} << 30},
                                           SinkRow{"fileStopsEarly", true, 1},
                                           SinkRow{"memoryStopsEarly", false, 1}),
                         testsupport::RowName());

TEST_F(Connected, APeerThatClosesInsideABlockBoundForAFileGives153AndTheClose) {
  peer.sendAll(headerBytes(102, 0, 100000) + std::string(70000, 'd'));
  peer.close();
  Files files;
  RecordingSink sink(files, true, std::size_t{1} << 30);
  EXPECT_EQ(nearEnd.FetchStreaming(&packet, [&](const Network_Packet&) { return &sink; }), brisvane::kReceiveFailed);
  EXPECT_EQ(sink.movedBytes, 70000U);
  const auto messages = window.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), RecordedMessage{kClose, 0}), messages.end());
}

}  // namespace
