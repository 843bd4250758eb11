// Answers held while the peer's next packet has already come whole: they leave
// together, in order, and always before the socket waits for more input.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"
#include "tests/transport/TransportProbes.h"

namespace {

using testsupport::headerBytes;
using testsupport::PlainSocket;
using testsupport::ProbedBlockingSocket;
using testsupport::PrintTo;
using testsupport::RecordingWindow;


class HeldSends : public ::testing::Test {
 protected:
  void SetUp() override {
    server = PlainSocket::listenOnLoopback();
    ASSERT_EQ(nearEnd.ConnectTo("127.0.0.1", static_cast<int>(server.port())), brisvane::kOk);
    peer = server.accept();
    nearEnd.SetMsgWnd(&window);
  }

  // Sends an answer through SendDataBeforeWaiting; the info block is "ack" and a digit.
  long answer(char digit) {
    char info[5] = {'a', 'c', 'k', digit, '\0'};
    Network_Packet packet{103, 5, 0, nullptr, info};
    return nearEnd.SendDataBeforeWaiting(&packet);
  }
  static std::string answerWire(char digit) { return headerBytes(103, 5) + "ack" + digit + std::string(1, '\0'); }

  // What the near end has sent that has arrived, without waiting.
  [[nodiscard]] std::string arrived() const { return peer.receiveWaiting(); }

  // Reads one packet at the near end and checks its type.
  void fetch(int type) {
    Network_Packet packet{};
    ASSERT_EQ(nearEnd.FetchToData(&packet), brisvane::kOk);
    EXPECT_EQ(packet.type, type);
    CBlockingSocket::FreePacketMem(&packet);
  }

  PlainSocket server;
  ProbedBlockingSocket nearEnd;
  PlainSocket peer;
  RecordingWindow window;
};

struct WaitingRow {
  const char* name;
  std::string waiting;  // what the peer has sent that the near end has not read
  bool held;
};

class HeldSendsWaiting : public HeldSends, public ::testing::WithParamInterface<WaitingRow> {};

TEST_P(HeldSendsWaiting, AnAnswerIsHeldOnlyWhileTheWholeNextPacketHasCome) {
  peer.sendAll(GetParam().waiting);
  // Loopback bytes are in the near end's queue once the peer's send returns.
  ASSERT_EQ(answer('1'), brisvane::kOk);
  EXPECT_EQ(arrived(), GetParam().held ? std::string() : answerWire('1'));
  ASSERT_EQ(nearEnd.SendHeld(), brisvane::kOk);
  EXPECT_EQ(arrived(), GetParam().held ? answerWire('1') : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeldSendsWaiting,
    ::testing::Values(WaitingRow{"nothing", "", false}, WaitingRow{"halfAHeader", headerBytes(100).substr(0, 6), false},
                      WaitingRow{"aHeaderWithoutItsInfo", headerBytes(102, 8) + "abc", false},
                      WaitingRow{"aWholeControlPacket", headerBytes(100), true},
                      WaitingRow{"aWholeFilePacket", headerBytes(102, 2, 3) + "n" + std::string(1, '\0') + "xyz", true}),
    testsupport::RowName());

TEST_F(HeldSends, HeldAnswersLeaveTogetherInOrderBeforeTheNextOneThatFindsNothingWaiting) {
  peer.sendAll(headerBytes(100) + headerBytes(100));
  ASSERT_EQ(answer('1'), brisvane::kOk);
  fetch(100);
  ASSERT_EQ(answer('2'), brisvane::kOk);
  fetch(100);
  EXPECT_EQ(arrived(), std::string());
  ASSERT_EQ(answer('3'), brisvane::kOk);
  EXPECT_EQ(arrived(), answerWire('1') + answerWire('2') + answerWire('3'));
}

TEST_F(HeldSends, WhatIsHeldLeavesBeforeTheSocketWaitsForInput) {
  peer.sendAll(headerBytes(100));
  ASSERT_EQ(answer('1'), brisvane::kOk);
  fetch(100);
  // The peer sends its next packet only once it has the answer: a socket that
  // waited with the answer held would wait for ever.
  auto peerSide = std::async(std::launch::async, [this] {
    const std::string got = peer.receiveExactly(answerWire('1').size());
    peer.sendAll(headerBytes(101));
    return got;
  });
  fetch(101);
  EXPECT_EQ(peerSide.get(), answerWire('1'));
}

TEST_F(HeldSends, AnotherSendTakesTheHeldAnswersFirst) {
  peer.sendAll(headerBytes(100));
  ASSERT_EQ(answer('1'), brisvane::kOk);
  Network_Packet state{203, 0, 0, nullptr, nullptr};
  ASSERT_EQ(nearEnd.SendData(&state), brisvane::kOk);
  EXPECT_EQ(arrived(), answerWire('1') + headerBytes(203));
}

TEST_F(HeldSends, AHeldPacketLeavesInOneSendWithTheNextOne) {
  char info[6] = {'l', 'i', 's', 't', '!', '\0'};
  Network_Packet list{120, 6, 0, nullptr, info};
  ASSERT_EQ(nearEnd.HoldData(&list), brisvane::kOk);
  EXPECT_EQ(arrived(), std::string()) << "nothing leaves on its own";
  char data[3] = {'x', 'y', 'z'};
  Network_Packet piece{121, 0, 3, data, nullptr};
  ASSERT_EQ(nearEnd.SendData(&piece), brisvane::kOk);
  const std::string both = headerBytes(120, 6) + "list!" + std::string(1, '\0') + headerBytes(121, 0, 3) + "xyz";
  EXPECT_EQ(arrived(), both);
  EXPECT_EQ(nearEnd.io.sends(), std::vector<int>{static_cast<int>(both.size())});
}

TEST_F(HeldSends, AHeldPacketLeavesBeforeTheSocketWaitsForInput) {
  char info[3] = {'h', 'i', '\0'};
  Network_Packet held{120, 3, 0, nullptr, info};
  ASSERT_EQ(nearEnd.HoldData(&held), brisvane::kOk);
  auto peerSide = std::async(std::launch::async, [this] {
    const std::string got = peer.receiveExactly(headerBytes(120, 3).size() + 3);
    peer.sendAll(headerBytes(101));
    return got;
  });
  fetch(101);
  EXPECT_EQ(peerSide.get(), headerBytes(120, 3) + std::string("hi\0", 3));
}

TEST_F(HeldSends, AClosedConnectionDropsWhatItHeld) {
  peer.sendAll(headerBytes(100));
  ASSERT_EQ(answer('1'), brisvane::kOk);
  nearEnd.Close();
  EXPECT_EQ(peer.receiveUntilClosed(), std::string());
  EXPECT_EQ(nearEnd.SendHeld(), brisvane::kOk) << "nothing is left to send";
}

}  // namespace
