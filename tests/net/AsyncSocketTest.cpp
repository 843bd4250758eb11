/*
 * Checks which notifications an asynchronous socket delivers, how often, in what order and on
 * which thread, using real loopback connections. The notifications arrive through the thread's
 * message queue, so a test acts on a socket, pumps messages until the expected notes have come,
 * and then compares them. To show that nothing further arrives, it posts a marker message to a
 * window and pumps until the marker has been handled. Most tests on an established connection
 * share a fixture that pairs a notified near end with a plain peer, whose sends and closes trigger
 * the events.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/net/AsyncSocket.h"
#include "platform/net/Winsock.h"
#include "platform/sync/Thread.h"
#include "platform/sync/Wait.h"
#include "platform/window/Window.h"
#include "tests/net/NotedSocket.h"
#include "tests/support/Imitation.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"

namespace {

using testsupport::boundPort;
using testsupport::NotedAsync;
using testsupport::PlainSocket;
using testsupport::pumpUntil;
using testsupport::RecordingWindow;

// Kept well above `WM_USER` so that the marker is counted apart from other messages to the window.
constexpr UINT kMarker = WM_USER + 900;

// Dispatches everything queued on this thread so far.
void settle(RecordingWindow& window) {
  // Counting from the current value lets a test settle more than once with the same window.
  const auto before = window.count(kMarker);
  PostMessageA(window.GetSafeHwnd(), kMarker, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return window.count(kMarker) > before; }));
}

// A connection whose near end is a notified CAsyncSocket (accepted from a plain
// peer that connected to it).
class AcceptedConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, which `boundPort` then tells the peer.
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    peer = PlainSocket::connectTo(boundPort(listener));
    // Accepting only after the notification ensures that a connection is waiting; without the
    // wait, `Accept` could find none.
    ASSERT_TRUE(pumpUntil([&] { return listener.count(FD_ACCEPT) == 1; }));
    ASSERT_TRUE(listener.Accept(nearEnd));
  }

  NotedAsync listener;
  NotedAsync nearEnd;
  PlainSocket peer;
  RecordingWindow window;
};

TEST(AsyncSocket, AcceptAndConnectAreEachReportedOnce) {
  NotedAsync listener;
  ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen());
  NotedAsync client;
  ASSERT_TRUE(client.Create());
  // Connecting does not wait: the call returns false with WSAEWOULDBLOCK, and the outcome comes
  // later as FD_CONNECT with its error code.
  EXPECT_FALSE(client.Connect("127.0.0.1", boundPort(listener)));
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  ASSERT_TRUE(pumpUntil([&] { return listener.count(FD_ACCEPT) == 1 && client.count(FD_CONNECT) == 1; }));
  EXPECT_EQ(client.notes.front().kind, FD_CONNECT);
  EXPECT_EQ(client.notes.front().error, 0);
  NotedAsync accepted;
  ASSERT_TRUE(listener.Accept(accepted));
  EXPECT_FALSE(listener.Accept(accepted)) << "an object that holds a socket takes no second one";
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

  ASSERT_TRUE(pumpUntil([&] { return client.count(FD_WRITE) == 1 && accepted.count(FD_WRITE) == 1; }))
      << "a new connection is writable";
  RecordingWindow window;
  // The counts already reached 1 above. Settling gives a repeated notification the chance to
  // arrive before they are compared again.
  settle(window);
  EXPECT_EQ(listener.count(FD_ACCEPT), 1);
  EXPECT_EQ(client.count(FD_CONNECT), 1);
  EXPECT_EQ(client.count(FD_WRITE), 1) << "writable once, until a send would block";
  EXPECT_EQ(accepted.count(FD_WRITE), 1);
}

// Six bytes read two at a time need three notifications: each receive that leaves bytes behind
// causes the next one, and the third leaves none.
TEST_F(AcceptedConnection, ReadIsPostedAgainOnlyAfterAReceive) {
  std::vector<int> counts;
  nearEnd.onNote = [&](long kind, int) {
    if (kind == FD_READ) {
      char two[2];
      counts.push_back(nearEnd.Receive(two, sizeof two));
    }
  };
  peer.sendAll("abcdef");
  ASSERT_TRUE(pumpUntil([&] { return nearEnd.count(FD_READ) == 3; }));
  settle(window);
  EXPECT_EQ(nearEnd.count(FD_READ), 3) << "one notification per readiness";
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2})) << "no notification without bytes behind it";
}

// The peer closes while bytes are still unread. Reading one byte per notification stretches the
// reads out, so a close that overtook them would cut `read` short.
TEST_F(AcceptedConnection, CloseComesOnceAfterTheLastRead) {
  std::string read;
  nearEnd.onNote = [&](long kind, int) {
    if (kind == FD_READ) {
      char one = 0;
      if (nearEnd.Receive(&one, 1) == 1) read += one;
    }
  };
  peer.sendAll("wxyz");
  peer.close();
  ASSERT_TRUE(pumpUntil([&] { return nearEnd.count(FD_CLOSE) == 1; }));
  settle(window);
  EXPECT_EQ(read, "wxyz");
  EXPECT_EQ(nearEnd.kinds().back(), FD_CLOSE);
  EXPECT_EQ(nearEnd.count(FD_CLOSE), 1);
  EXPECT_EQ(nearEnd.notes.back().error, 0);
}

TEST_F(AcceptedConnection, ResetByThePeerIsACloseWithConnReset) {
  if (testsupport::underWine()) {
    GTEST_SKIP() << "Wine reads the reset off the socket for itself: its close comes with 0 and the receive returns 0";
  }
  // Lingering switched on with a time of zero makes the close reset the connection instead of
  // ending it in order.
  const linger abort{1, 0};
  ASSERT_EQ(::setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort), 0);
  peer.close();
  ASSERT_TRUE(pumpUntil([&] { return nearEnd.count(FD_CLOSE) == 1; }));
  EXPECT_EQ(nearEnd.notes.back().error, WSAECONNRESET);
  char byte = 0;
  EXPECT_EQ(nearEnd.Receive(&byte, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(AcceptedConnection, UrgentDataIsReportedAsOutOfBand) {
  ASSERT_EQ(::send(peer.fd(), "!", 1, MSG_OOB), 1);
  ASSERT_TRUE(pumpUntil([&] { return nearEnd.count(FD_OOB) == 1; }));
  char byte = 0;
  EXPECT_EQ(nearEnd.Receive(&byte, 1, MSG_OOB), 1);
  EXPECT_EQ(byte, '!');
}

// The urgent byte arrives while the read notification still waits for its receive. It must be
// reported once that receive is made, and the ordinary receive must return 'a', not the urgent
// byte.
TEST_F(AcceptedConnection, UrgentDataWhileAReadIsUnansweredIsReportedAfterTheReceive) {
  peer.sendAll("a");
  ASSERT_TRUE(pumpUntil([&] { return nearEnd.count(FD_READ) == 1; }));
  ASSERT_EQ(::send(peer.fd(), "!", 1, MSG_OOB), 1);
  char byte = 0;
  ASSERT_EQ(nearEnd.Receive(&byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  ASSERT_TRUE(pumpUntil([&] { return nearEnd.count(FD_OOB) == 1; })) << "the urgent byte was not lost";
  EXPECT_EQ(nearEnd.Receive(&byte, 1, MSG_OOB), 1);
  EXPECT_EQ(byte, '!');
}

TEST_F(AcceptedConnection, ClosingDropsTheQueuedNotifications) {
  // Narrows the events to reads, so that the input waited for below can only be the read
  // notification.
  ASSERT_TRUE(nearEnd.AsyncSelect(FD_READ));
  settle(window);  // nothing but the read notification is queued from here on
  peer.sendAll("data");
  // The read notification is in this thread's queue once the queue has input.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10'000, QS_ALLINPUT), WAIT_OBJECT_0);
  // The notification is queued but not yet dispatched, because the wait above only looks at the
  // queue. Closing now must keep it from reaching the object when the queue is pumped.
  nearEnd.Close();
  settle(window);
  EXPECT_EQ(nearEnd.count(FD_READ), 0);
}

TEST_F(AcceptedConnection, PeerNameIsDottedTextAndPort) {
  CString address;
  UINT port = 0;
  ASSERT_TRUE(nearEnd.GetPeerName(address, port));
  EXPECT_STREQ(address, "127.0.0.1");
  sockaddr_in peerEnd{};
  socklen_t length = sizeof peerEnd;
  ASSERT_EQ(::getsockname(peer.fd(), reinterpret_cast<sockaddr*>(&peerEnd), &length), 0);
  // `sin_port` is in network byte order, while `GetPeerName` gives the port in host order.
  EXPECT_EQ(port, ntohs(peerEnd.sin_port));
}

TEST(AsyncSocket, ConnectToAClosedPortIsRefusedOnceAndNeverClosed) {
  NotedAsync client;
  ASSERT_TRUE(client.Create());
  // Holds a port on which nobody listens for the whole test, so the connection has something to be
  // refused by.
  const PlainSocket refusing = PlainSocket::boundOnly();
  EXPECT_FALSE(client.Connect("127.0.0.1", refusing.port()));
  ASSERT_TRUE(pumpUntil([&] { return client.count(FD_CONNECT) == 1; }));
  EXPECT_EQ(client.notes.front().error, WSAECONNREFUSED);
  RecordingWindow window;
  settle(window);
  // The refusal must be the only note: no write, read or close may follow a connection that never
  // existed.
  EXPECT_EQ(client.kinds(), (std::vector<long>{FD_CONNECT}));
}

TEST(AsyncSocket, HostNamesAreLookedUp) {
  NotedAsync listener;
  ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "localhost"));
  CString address;
  UINT port = 0;
  ASSERT_TRUE(listener.GetSockName(address, port));
  EXPECT_STREQ(address, "127.0.0.1");
  ASSERT_TRUE(listener.Listen());
  NotedAsync client;
  ASSERT_TRUE(client.Create());
  // The return value is ignored because the result is judged by the error in the FD_CONNECT note.
  client.Connect("localhost", port);
  ASSERT_TRUE(pumpUntil([&] { return client.count(FD_CONNECT) == 1; }));
  EXPECT_EQ(client.notes.front().error, 0);
}

TEST(AsyncSocket, ASocketMadeOnAWorkerHandsItsNotificationsToAThreadWithALoop) {
  PlainSocket server = PlainSocket::listenOnLoopback();
  NotedAsync client;  // made here: this thread has a socket window
  const DWORD here = GetCurrentThreadId();
  // The worker runs no message loop, so it hands the notifications over before connecting;
  // otherwise the connect note would be bound for a thread that never pumps.
  std::thread worker([&] {
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.HandNotificationsTo(here));
    client.Connect("127.0.0.1", server.port());
  });
  // Joining first means that the worker is finished with `client` before this thread uses it, and
  // that the notes can only be delivered by the pumping here.
  worker.join();
  PlainSocket peer = server.accept();
  peer.sendAll("hi");
  ASSERT_TRUE(pumpUntil([&] { return client.count(FD_CONNECT) == 1 && client.count(FD_READ) == 1; }));
  for (const auto& note : client.notes) {
    EXPECT_EQ(note.thread, here);
  }
  EXPECT_FALSE(client.HandNotificationsTo(0xFFFFFFF0)) << "a thread without a socket window";
}

TEST(AsyncSocket, APortLeftInTimeWaitCanBeListenedOnAgain) {
  UINT port = 0;
  {
    NotedAsync listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
    // The first bind only finds a free port. Creating the socket again with that number makes the
    // first listener use an explicit port, just as the second one does below.
    port = boundPort(listener);
    listener.Close();
    ASSERT_TRUE(listener.Create(port, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    PlainSocket peer = PlainSocket::connectTo(port);
    ASSERT_TRUE(pumpUntil([&] { return listener.count(FD_ACCEPT) == 1; }));
    NotedAsync accepted;
    ASSERT_TRUE(listener.Accept(accepted));
    accepted.Close();  // this side closes first: its port stays in TIME_WAIT
    // Reading to the end confirms that the accepted side has closed before the peer goes out of
    // scope and closes its own end.
    EXPECT_TRUE(peer.receiveUntilClosed().empty());
  }
  NotedAsync again;
  EXPECT_TRUE(again.Create(port, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
  EXPECT_TRUE(again.Listen());
}

}  // namespace
