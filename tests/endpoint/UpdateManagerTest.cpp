// The event-driven endpoint against a peer played by hand with a plain socket. The
// test's thread is the endpoint's own: it pumps while it waits for the worker's
// reports, so that the sockets' notifications reach the hidden window.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "endpoint/UpdateManager.h"
#include "platform/controls/Operator.h"
#include "platform/sync/Deadline.h"
#include "platform/sync/Event.h"
#include "platform/sync/Wait.h"
#include "platform/window/Pump.h"
#include "tests/endpoint/EndpointRecorder.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/ScriptedOperatorScope.h"

namespace {

using testsupport::EndpointRecorder;
using testsupport::headerBytes;
using testsupport::PlainSocket;
using Kind = brisvane::EndpointEvent::Kind;

// Shows the sockets, which only the worker touches while it runs.
class ProbedManager : public CUpdateManager {
 public:
  [[nodiscard]] bool listenSocketOpen() const { return listenSocket.m_hSocket != INVALID_SOCKET; }
  [[nodiscard]] bool dataSocketOpen() const { return dataSocket.m_hSocket != INVALID_SOCKET; }
};

class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    manager->SetObserver(&recorder);
    person->answer(IDOK);
  }

  // Destroys the endpoint; the worker must have ended by the time it returns.
  void destroy() {
    const HANDLE worker = manager->GetKThreadHandle();
    manager.reset();
    if (worker != nullptr) {
      ASSERT_FALSE(recorder.events().empty());
      EXPECT_EQ(recorder.kinds().back(), Kind::Ended);
    }
  }
  [[nodiscard]] std::vector<std::string> boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : person->boxes()) texts.push_back(box.text);
    return texts;
  }
  // Waits for the worker's thread to end (the run's end).
  void waitForWorkerEnd() {
    const HANDLE worker = manager->GetKThreadHandle();
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, testsupport::kPeerPatienceMs), WAIT_OBJECT_0);
  }

  testsupport::ScriptedOperatorScope person;
  EndpointRecorder recorder;
  std::unique_ptr<ProbedManager> manager = std::make_unique<ProbedManager>();
};

// An endpoint that connected to a plain listener.
class ConnectedEndpoint : public Endpoint {
 protected:
  void SetUp() override {
    Endpoint::SetUp();
    listener = PlainSocket::listenOnLoopback();
    ASSERT_EQ(manager->ConnectTo("127.0.0.1", static_cast<int>(listener.port())), brisvane::kOk);
    peer = listener.accept();
    ASSERT_TRUE(peer.valid());
    const auto connected = recorder.waitFor(Kind::Connected);
    EXPECT_EQ(connected.peer, "127.0.0.1");
    EXPECT_EQ(connected.port, static_cast<int>(listener.port()));
  }

  PlainSocket listener;
  PlainSocket peer;
};

// An endpoint serving on a port of its choosing, with a plain peer connected.
class ServingEndpoint : public Endpoint {
 protected:
  void SetUp() override {
    Endpoint::SetUp();
    ASSERT_EQ(manager->BeginServer(0), brisvane::kOk);
    port = recorder.waitFor(Kind::Listening).port;
    ASSERT_GT(port, 0);
    peer = PlainSocket::connectTo(static_cast<unsigned>(port));
    recorder.waitFor(Kind::Accepted);
  }

  int port = 0;
  PlainSocket peer;
};

TEST_F(Endpoint, IsReadyAndServesNothingAfterConstruction) {
  EXPECT_EQ(manager->IsReady(), 1);
  EXPECT_EQ(manager->GetKThreadHandle(), nullptr);
  EXPECT_EQ(manager->SendData(), brisvane::kOk);
  EXPECT_EQ(manager->Close(), brisvane::kOk);
  EXPECT_TRUE(recorder.events().empty());
}

TEST_F(Endpoint, TheHiddenWindowIsTheUpdateManager) {
  char title[32] = {};
  GetWindowTextA(manager->GetSafeHwnd(), title, sizeof title);
  EXPECT_STREQ(title, "Update manager");
  EXPECT_FALSE(IsWindowVisible(manager->GetSafeHwnd()));
}

TEST_F(ConnectedEndpoint, ASecondConnectToGives165AndMakesNoSecondConnection) {
  EXPECT_EQ(manager->ConnectTo("127.0.0.1", static_cast<int>(listener.port())), brisvane::kEndpointBusy);
  EXPECT_EQ(manager->BeginServer(0), brisvane::kEndpointBusy);
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Connected.."}));
  EXPECT_EQ(manager->IsReady(), 0);
  destroy();
  EXPECT_EQ(recorder.count(Kind::Connected), 1U);
  EXPECT_FALSE(listener.waitReadable(0)) << "no second connection waits";
}

TEST_F(Endpoint, ConnectToTwiceRightAwayGives165) {
  const PlainSocket listener = PlainSocket::listenOnLoopback();
  ASSERT_EQ(manager->ConnectTo("127.0.0.1", static_cast<int>(listener.port())), brisvane::kOk);
  EXPECT_EQ(manager->ConnectTo("127.0.0.1", static_cast<int>(listener.port())), brisvane::kEndpointBusy);
  const PlainSocket peer = listener.accept();
  recorder.waitFor(Kind::Connected);
}

TEST_F(ConnectedEndpoint, ReadsEachPacketIntoItsRecord) {
  peer.sendAll(headerBytes(101, 4, 0) + std::string("V 1\0", 4) + headerBytes(102, 1, 3) + "f" + "abc");
  const auto first = recorder.waitFor(Kind::PacketRead, 1);
  EXPECT_EQ(first.type, 101);
  EXPECT_EQ(first.info, std::string("V 1\0", 4));
  const auto second = recorder.waitFor(Kind::PacketRead, 2);
  EXPECT_EQ(second.type, 102);
  EXPECT_EQ(second.info, "f");
  EXPECT_EQ(second.data, "abc");
}

TEST_F(ConnectedEndpoint, SendDataWakesTheWorkerAndSendsNoByte) {
  ASSERT_EQ(manager->SendData(), brisvane::kOk);
  recorder.waitFor(Kind::SendWoken);
  destroy();
  EXPECT_EQ(peer.receiveUntilClosed(), "");
}

TEST_F(ConnectedEndpoint, AHeaderWithTwoEmptyBlocksGives161AndTheWorkerWaitsOn) {
  peer.sendAll(headerBytes(100, 0, 0));
  const auto refused = recorder.waitFor(Kind::PacketRefused);
  EXPECT_EQ(refused.code, brisvane::kBadHeader);
  EXPECT_EQ(refused.type, 100) << "the report holds the header that was refused";
  peer.sendAll(headerBytes(103, 2, 0) + "s");
  peer.sendAll(std::string(1, '\0'));
  EXPECT_EQ(recorder.waitFor(Kind::PacketRead).type, 103);
  EXPECT_EQ(manager->IsReady(), 0);
}

TEST_F(ConnectedEndpoint, APeerThatClosesInsideABlockGives153AndTheWorkerGoesOn) {
  peer.sendAll(headerBytes(102, 0, 10) + "abc");
  peer.close();
  EXPECT_EQ(recorder.waitFor(Kind::PacketRefused).code, brisvane::kReceiveFailed);
  // The close that follows is the worker's next event.
  recorder.waitFor(Kind::Closed);
  EXPECT_FALSE(manager->dataSocketOpen());
  EXPECT_EQ(manager->IsReady(), 0) << "a close does not end the run";
}

TEST_F(ConnectedEndpoint, CloseBreaksOffAStalledReadAndEndsTheWorker) {
  peer.sendAll(headerBytes(102, 0, 10) + "abc");  // and nothing more
  recorder.waitFor(Kind::Reading);
  ASSERT_EQ(manager->Close(), brisvane::kOk);
  EXPECT_EQ(manager->IsReady(), 1);
  EXPECT_EQ(recorder.waitFor(Kind::PacketRefused).code, brisvane::kReceiveFailed);
  EXPECT_EQ(recorder.kinds().back(), Kind::Ended);
  EXPECT_TRUE(manager->dataSocketOpen());
}

TEST_F(ServingEndpoint, AcceptsThePeerAndReadsItsPackets) {
  EXPECT_EQ(boxes(), (std::vector<std::string>{"OnAccepted.."}));
  EXPECT_EQ(recorder.waitFor(Kind::Accepted).peer, "127.0.0.1");
  peer.sendAll(headerBytes(100, 1, 0) + std::string(1, '\0'));
  EXPECT_EQ(recorder.waitFor(Kind::PacketRead).type, 100);
}

TEST_F(ServingEndpoint, CloseEndsTheWorkerAndTheListeningSocketButNotTheConnection) {
  ASSERT_EQ(manager->Close(), brisvane::kOk);
  EXPECT_EQ(manager->IsReady(), 1);
  EXPECT_FALSE(manager->listenSocketOpen());
  EXPECT_TRUE(manager->dataSocketOpen());
  EXPECT_FALSE(peer.waitReadable(0)) << "the peer sees no close yet";
  destroy();
  EXPECT_EQ(peer.receiveUntilClosed(), "");
}

TEST_F(ServingEndpoint, ThePeersCloseClosesBothSockets) {
  peer.close();
  recorder.waitFor(Kind::Closed);
  EXPECT_FALSE(manager->listenSocketOpen());
  EXPECT_FALSE(manager->dataSocketOpen());
}

TEST_F(ServingEndpoint, ANewRunAfterCloseServesAgainAndDropsTheOldConnection) {
  ASSERT_EQ(manager->Close(), brisvane::kOk);
  person->answer(IDOK);
  ASSERT_EQ(manager->BeginServer(0), brisvane::kOk);
  const int again = recorder.waitFor(Kind::Listening, 2).port;
  EXPECT_EQ(peer.receiveUntilClosed(), "") << "the last run's connection is closed";
  const PlainSocket second = PlainSocket::connectTo(static_cast<unsigned>(again));
  recorder.waitFor(Kind::Accepted, 2);
}

TEST_F(ServingEndpoint, ConnectToAfterServingConnectsAndListensNowhere) {
  ASSERT_EQ(manager->Close(), brisvane::kOk);
  const PlainSocket listener = PlainSocket::listenOnLoopback();
  person->answer(IDOK);
  ASSERT_EQ(manager->ConnectTo("127.0.0.1", static_cast<int>(listener.port())), brisvane::kOk);
  const PlainSocket peer2 = listener.accept();
  recorder.waitFor(Kind::Connected);
  EXPECT_EQ(recorder.count(Kind::Listening), 1U);
  EXPECT_FALSE(manager->listenSocketOpen());
}

TEST_F(Endpoint, AFailedListenEndsTheWorkerWithReadyBackTo1) {
  const PlainSocket taken = PlainSocket::listenOnLoopback();
  ASSERT_EQ(manager->BeginServer(static_cast<int>(taken.port())), brisvane::kOk);
  waitForWorkerEnd();
  EXPECT_EQ(manager->IsReady(), 1);
  const auto failed = recorder.events().front();
  EXPECT_EQ(failed.kind, Kind::ListenFailed);
  EXPECT_EQ(failed.code, brisvane::kSocketNotCreated);
  EXPECT_EQ(recorder.kinds(), (std::vector<Kind>{Kind::ListenFailed, Kind::Ended}));
  EXPECT_FALSE(manager->listenSocketOpen());
}

TEST_F(Endpoint, AFailedConnectIsDroppedAndTheWorkerWaitsOn) {
  const PlainSocket refusing = PlainSocket::boundOnly();
  ASSERT_EQ(manager->ConnectTo("127.0.0.1", static_cast<int>(refusing.port())), brisvane::kOk);
  EXPECT_EQ(recorder.waitFor(Kind::ConnectFailed).code, WSAECONNREFUSED);
  EXPECT_EQ(manager->IsReady(), 0);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Endpoint, TheDestructorEndsAWaitingWorker) {
  ASSERT_EQ(manager->BeginServer(0), brisvane::kOk);
  recorder.waitFor(Kind::Listening);
  destroy();
}

TEST_F(ConnectedEndpoint, TheDestructorEndsAWorkerStalledInARead) {
  peer.sendAll(headerBytes(101, 10, 0) + "ab");  // and nothing more
  recorder.waitFor(Kind::Reading);
  destroy();
  EXPECT_EQ(recorder.count(Kind::PacketRefused), 1U);
}

// Answers the endpoint's box only once the peer's first packet has been announced on
// the worker's own queue, where the socket's notifications go until the worker hands
// them over: the hand-over must pass that one on, or the packet is never read.
class PeerSpeaksDuringTheBox : public platform::Operator {
 public:
  explicit PeerSpeaksDuringTheBox(const PlainSocket& peer) : peer_(peer) {}

  // The peer's socket is made once the port is known, maybe after the accept.
  CEvent peerConnected;

  int answerBox(const platform::MessageBoxRequest&) override {
    if (!peerConnected.Lock(testsupport::kPeerPatienceMs)) return IDOK;
    peer_.sendAll(headerBytes(103, 1, 0) + "x");
    platform::QueueWaitOptions options;
    options.dispatch = platform::Dispatch::Report;
    const auto end = platform::waitOnQueue(platform::deadlineAfter(testsupport::kPeerPatienceMs), options);
    announced = end.kind == platform::QueueWaitEnd::Kind::Input;
    return IDOK;
  }
  bool actOnDialog(HWND) override { return false; }

  std::atomic<bool> announced{false};

 private:
  const PlainSocket& peer_;
};

class OperatorScope {
 public:
  explicit OperatorScope(std::shared_ptr<platform::Operator> person) { platform::setOperator(std::move(person)); }
  OperatorScope(const OperatorScope&) = delete;
  OperatorScope& operator=(const OperatorScope&) = delete;
  ~OperatorScope() { platform::setOperator(nullptr); }
};

TEST(EndpointHandOver, ANotificationQueuedOnTheWorkerBeforeTheHandOverIsNotLost) {
  EndpointRecorder recorder;
  PlainSocket peer;
  const auto person = std::make_shared<PeerSpeaksDuringTheBox>(peer);
  const OperatorScope scope(person);
  auto manager = std::make_unique<CUpdateManager>();
  manager->SetObserver(&recorder);
  ASSERT_EQ(manager->BeginServer(0), brisvane::kOk);
  peer = PlainSocket::connectTo(static_cast<unsigned>(recorder.waitFor(Kind::Listening).port));
  person->peerConnected.SetEvent();
  EXPECT_EQ(recorder.waitFor(Kind::PacketRead).type, 103);
  EXPECT_TRUE(person->announced) << "the notification was on the worker's queue during the box";
  manager.reset();
}

}  // namespace
