/*
 * Exercises CSocket's blocking send, receive, connect and accept, which wait while the calling
 * thread goes on handling messages, timers and notifications. Many tests poke a second window just
 * before the call, so its handler runs from inside the wait and there cancels, closes, nests a
 * call or releases the far end. Events hold the peer thread back until the call is known to be
 * waiting. Where a test asserts that a call used up its own notification, it first calls settle so
 * that a leftover one would have been delivered and counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "platform/sync/Event.h"
#include "platform/window/Window.h"
#include "tests/net/BlockingClient.h"

namespace {

using testsupport::BlockingClient;
using testsupport::BlockingClientWithSmallPeerBuffer;
using testsupport::kMarker;
using testsupport::kPatience;
using testsupport::kPoke;
using testsupport::NotedBlocking;
using testsupport::PlainSocket;
using testsupport::pumpUntil;
using testsupport::RecordingWindow;
using testsupport::settle;

TEST_F(BlockingClientWithSmallPeerBuffer, ASendLetsItsSocketsReceiveNotificationsAndOtherWindowsRun) {
  // 16 MiB is meant to be more than the socket buffers hold, so Send cannot finish before the far
  // end starts to read.
  constexpr int kBig = 16 << 20;
  CEvent drain(FALSE, TRUE);
  bool sending = false;
  bool ackInsideSend = false;
  bool otherInsideSend = false;
  std::string ack;
  client.onNote = [&](long kind, int) {
    if (kind != FD_READ) return;
    char buffer[16];
    // Receiving within a send is allowed, whereas a receive within a receive is refused with
    // WSAEINPROGRESS, as the next test shows.
    const int got = client.Receive(buffer, sizeof buffer);  // a receive inside the send
    if (got > 0) ack.append(buffer, static_cast<std::size_t>(got));
    ackInsideSend = sending;
    drain.SetEvent();
  };
  other.onMessage = [&](UINT, WPARAM) { otherInsideSend = sending; };
  std::size_t drained = 0;
  std::thread farEnd([&] {
    peer.sendAll("ack");
    // Reading starts only after the handler has run. If Send held notifications back until it
    // ended, neither side could go on and this wait would run out with drained still 0.
    if (drain.Lock(kPatience)) drained = peer.receiveExactly(kBig).size();
  });
  poke();
  const std::vector<char> big(kBig, 'x');
  sending = true;
  const int sent = client.Send(big.data(), kBig);
  sending = false;
  farEnd.join();
  // Send reports the whole size from a single call, unlike SendFromFile, which returns after a
  // part.
  EXPECT_EQ(sent, kBig);
  EXPECT_EQ(drained, static_cast<std::size_t>(kBig));
  EXPECT_EQ(ack, "ack");
  EXPECT_TRUE(ackInsideSend) << "the acknowledgement waited for the send to end";
  EXPECT_TRUE(otherInsideSend) << "another window's message waited for the send to end";
}

TEST_F(BlockingClient, AReceiveConsumesItsOwnReadinessAndRefusesAReceiveInsideIt) {
  CEvent go(FALSE, TRUE);
  int nested = 0;
  int nestedError = 0;
  other.onMessage = [&](UINT message, WPARAM) {
    if (message != kPoke) return;
    char byte;
    nested = client.Receive(&byte, 1);
    // Saved at once, since the error is kept per thread and later calls in the handler or the
    // outer receive may replace it.
    nestedError = WSAGetLastError();
    // The peer sends only after the nested attempt, so the outer receive is certainly still
    // waiting when that attempt is made.
    go.SetEvent();
  };
  std::thread farEnd([&] {
    if (go.Lock(kPatience)) peer.sendAll("0123456789");
  });
  poke();
  std::string got;
  char buffer[10];
  while (got.size() < 10) {
    // A receive may return fewer bytes than asked for, so each round asks only for the rest and
    // cannot overrun the ten expected.
    const int count = client.Receive(buffer, static_cast<int>(10 - got.size()));
    ASSERT_GT(count, 0);
    got.append(buffer, static_cast<std::size_t>(count));
  }
  farEnd.join();
  settle(other);
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(client.count(FD_READ), 0) << "a receive notification ran for bytes a blocking call took";
  EXPECT_EQ(nested, SOCKET_ERROR);
  EXPECT_EQ(nestedError, WSAEINPROGRESS);
}

TEST_F(BlockingClient, CancelFromAHandlerInsideTheCallFailsItWithWsaeintr) {
  other.onMessage = [&](UINT message, WPARAM) {
    if (message == kPoke) client.CancelBlockingCall();
  };
  poke();
  char byte = 0;
  EXPECT_EQ(client.Receive(&byte, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  EXPECT_FALSE(client.IsBlocking());

  peer.sendAll("z");
  // The cancellation applies to the one call it interrupted and must not linger and fail the next.
  EXPECT_EQ(client.Receive(&byte, 1), 1) << "the socket works on after a cancelled call";
  EXPECT_EQ(byte, 'z');
}

TEST_F(BlockingClient, CancelFromAnotherThreadFailsTheCallWithWsaeintr) {
  CEvent inside(FALSE, TRUE);
  other.onMessage = [&](UINT message, WPARAM) {
    // This handler runs from within the receive, so the other thread cannot cancel before there is
    // a blocking call to cancel.
    if (message == kPoke) inside.SetEvent();
  };
  std::thread canceller([&] {
    if (inside.Lock(kPatience)) client.CancelBlockingCall();
  });
  poke();
  char byte = 0;
  const int result = client.Receive(&byte, 1);
  // Read before the join, because joining a thread may itself change this thread's error.
  const int error = WSAGetLastError();
  canceller.join();
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(error, WSAEINTR);
}

// A timer procedure is a plain function and can capture nothing, so the socket reaches it through
// this pointer. It must be set before the timer starts and stay valid until the timer is killed.
CSocket* timedOut = nullptr;
void cancelOnTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  // Timers repeat, so this one is stopped first; otherwise it could fire again after the test has
  // cleared timedOut.
  KillTimer(hwnd, id);
  timedOut->CancelBlockingCall();
}

TEST_F(BlockingClient, TimersRunInsideABlockingCall) {
  timedOut = &client;
  ASSERT_NE(SetTimer(other.GetSafeHwnd(), 1, 10, &cancelOnTimer), 0U);
  char byte = 0;
  EXPECT_EQ(client.Receive(&byte, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  timedOut = nullptr;
}

TEST_F(BlockingClient, ClosingTheSocketInsideACallEndsIt) {
  other.onMessage = [&](UINT message, WPARAM) {
    if (message == kPoke) client.Close();
  };
  poke();
  char byte = 0;
  EXPECT_EQ(client.Receive(&byte, 1), SOCKET_ERROR);
  // The waiting call must notice that its handle has gone once the handler returns. It reports
  // WSAENOTSOCK, which tells a close from a cancellation's WSAEINTR.
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(client.m_hSocket, INVALID_SOCKET);
}

TEST_F(BlockingClient, QuitEndsACallAndIsKeptForTheLoop) {
  PostQuitMessage(7);
  char byte = 0;
  EXPECT_EQ(client.Receive(&byte, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  MSG msg;
  // The blocking call met the quit message but must not swallow it: the thread's main loop still
  // has to find it, with its exit code of 7.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7U);
}

TEST_F(BlockingClient, AReceiveReturnsZeroWhenThePeerCloses) {
  CEvent go(FALSE, TRUE);
  other.onMessage = [&](UINT message, WPARAM) {
    if (message == kPoke) go.SetEvent();
  };
  std::thread farEnd([&] {
    if (go.Lock(kPatience)) peer.close();
  });
  poke();
  char byte = 0;
  // An orderly close is not an error: 0 marks the end of the stream, while SOCKET_ERROR is kept
  // for failures.
  EXPECT_EQ(client.Receive(&byte, 1), 0);
  farEnd.join();
}

TEST(CSocketBlocking, ConnectToAClosedPortFailsWithRefusedAndConsumesItsNotification) {
  NotedBlocking client;
  ASSERT_TRUE(client.Create());
  // Keeping the port bound without listening stops another program from taking it, so the
  // connection is reliably refused.
  const PlainSocket refusing = PlainSocket::boundOnly();
  EXPECT_FALSE(client.Connect("127.0.0.1", refusing.port()));
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  RecordingWindow window;
  // Had the failed connect left its notification queued, it would be delivered here and counted.
  settle(window);
  EXPECT_EQ(client.count(FD_CONNECT), 0);
}

TEST(CSocketBlocking, AcceptWaitsForTheConnection) {
  NotedBlocking listener;
  // Port 0 lets the system choose a free one, which boundPort reads back for the peer.
  ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen());
  RecordingWindow window;
  CEvent go(FALSE, TRUE);
  window.onMessage = [&](UINT message, WPARAM) {
    if (message == kPoke) go.SetEvent();
  };
  // Assigned by the other thread, so this one may use it only after the join.
  PlainSocket peer;
  const UINT port = testsupport::boundPort(listener);
  std::thread farEnd([&] {
    if (go.Lock(kPatience)) peer = PlainSocket::connectTo(port);
  });
  PostMessageA(window.GetSafeHwnd(), kPoke, 0, 0);
  NotedBlocking accepted;
  const BOOL took = listener.Accept(accepted);
  farEnd.join();
  ASSERT_TRUE(took);
  settle(window);
  EXPECT_EQ(listener.count(FD_ACCEPT), 0) << "the accept consumed its readiness";
  peer.sendAll("q");
  char byte = 0;
  EXPECT_EQ(accepted.Receive(&byte, 1), 1);
}

TEST(CSocketBlocking, WorksOnAThreadWithoutAWindowOrALoop) {
  PlainSocket server = PlainSocket::listenOnLoopback();
  const unsigned port = server.port();
  constexpr int kSize = 1 << 20;
  int sent = 0;
  std::string reply;
  std::thread worker([&] {
    // The socket is created and used wholly on the worker, which has no window of its own and runs
    // no message loop; the blocking calls must manage without either.
    CSocket socket;
    if (!socket.Create() || !socket.Connect("127.0.0.1", port)) return;
    const std::vector<char> bytes(kSize, 'w');
    sent = socket.Send(bytes.data(), kSize);
    char buffer[5];
    int got = 0;
    while (got < 5) {
      const int count = socket.Receive(buffer + got, 5 - got);
      if (count <= 0) return;
      got += count;
    }
    reply.assign(buffer, 5);
  });
  PlainSocket peer = server.accept();
  // The peer takes the full megabyte before it replies, so the worker's Send can complete and its
  // Receive then has to wait.
  const std::string received = peer.receiveExactly(kSize);
  peer.sendAll("reply");
  worker.join();
  EXPECT_EQ(sent, kSize);
  EXPECT_EQ(received.size(), static_cast<std::size_t>(kSize));
  EXPECT_EQ(reply, "reply");
}

}  // namespace
