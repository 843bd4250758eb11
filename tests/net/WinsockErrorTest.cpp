/*
 * Makes socket calls fail on purpose and checks the Winsock number each leaves behind. Each row of
 * a table holds a call that sets up its own sockets and reports whether it failed; one
 * parameterised test runs them all and reads the error through both WSAGetLastError and
 * CAsyncSocket. A separate test uses two threads in lockstep to show that each keeps its own
 * error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/net/AsyncSocket.h"
#include "platform/net/Winsock.h"
#include "platform/sync/Event.h"
#include "platform/sync/LastError.h"
#include "tests/net/NotedSocket.h"
#include "tests/support/Imitation.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::NotedAsync;
using testsupport::PlainSocket;
using testsupport::PrintTo;

// One failing call and the error it must leave. A row with wineDiffers set is skipped under Wine,
// with that text as the reason.
struct ErrorRow {
  const char* name;
  int expected;
  // Makes the failing call and reports whether it failed.
  std::function<bool()> fail;
  // Where Wine's answer differs from Windows': why.
  const char* wineDiffers = nullptr;
};

// A connected pair for the rows that need one.
struct Pair {
  PlainSocket server = PlainSocket::listenOnLoopback();
  NotedAsync client;
  PlainSocket peer;
  // An asynchronous connect normally returns before it is complete, so its result is not checked
  // here. Pumping until FD_CONNECT has been noted makes sure that the connection is finished
  // before a row uses it.
  Pair() {
    client.Create();
    client.Connect("127.0.0.1", server.port());
    peer = server.accept();
    testsupport::pumpUntil([&] { return client.count(FD_CONNECT) == 1; });
  }
};

const ErrorRow kRows[] = {
    {"ReceiveWithNothingThere", WSAEWOULDBLOCK,
     [] {
       Pair pair;
       char byte;
       // The peer has sent nothing, so a blocking socket would wait here; the asynchronous one
       // must fail at once instead.
       return pair.client.Receive(&byte, 1) == SOCKET_ERROR;
     }},
    {"AcceptWithNothingWaiting", WSAEWOULDBLOCK,
     [] {
       NotedAsync listener, accepted;
       listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1");
       listener.Listen();
       return !listener.Accept(accepted);
     }},
    {"BindToAPortSomeoneListensOn", WSAEADDRINUSE,
     [] {
       PlainSocket taken = PlainSocket::listenOnLoopback();
       NotedAsync socket;
       // Create also binds, so the clash with the listening port already shows here and not in a
       // later call.
       return !socket.Create(taken.port(), SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1");
     }},
    {"ReceiveBeforeConnecting", WSAENOTCONN,
     [] {
       NotedAsync socket;
       socket.Create();
       char byte;
       return socket.Receive(&byte, 1) == SOCKET_ERROR;
     }},
    {"SendBeforeConnecting", WSAENOTCONN,
     [] {
       NotedAsync socket;
       socket.Create();
       return socket.Send("x", 1) == SOCKET_ERROR;
     },
     "Wine answers a send on a socket that never connected with WSAECONNRESET (the system's broken pipe)"},
    {"SendAfterShuttingDownSends", WSAESHUTDOWN,
     [] {
       Pair pair;
       // Only the sending half is shut and the connection itself remains, hence WSAESHUTDOWN
       // rather than WSAENOTCONN.
       pair.client.ShutDown(CAsyncSocket::sends);
       return pair.client.Send("x", 1) == SOCKET_ERROR;
     }},
    {"CreateTwice", WSAEINVAL,
     [] {
       NotedAsync socket;
       socket.Create();
       return !socket.Create();
     }},
    {"ListenOnAnUnknownSocket", WSAENOTSOCK, [] { return listen(SOCKET{123456}, 5) == SOCKET_ERROR; }},
    {"SendOnAClosedObject", WSAENOTSOCK,
     [] {
       // Create is never called, so the object has no socket handle to send on.
       NotedAsync socket;
       return socket.Send("x", 1) == SOCKET_ERROR;
     }},
};

class WinsockErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(WinsockErrors, CarryWinsocksNumber) {
  if (GetParam().wineDiffers != nullptr && testsupport::underWine()) GTEST_SKIP() << GetParam().wineDiffers;
  // Cleared so that an error left by earlier work cannot pass for the one this row expects.
  WSASetLastError(0);
  ASSERT_TRUE(GetParam().fail());
  EXPECT_EQ(WSAGetLastError(), GetParam().expected);
  EXPECT_EQ(CAsyncSocket::GetLastError(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WinsockErrors, ::testing::ValuesIn(kRows), testsupport::RowName());

TEST(WinsockErrors, AreKeptPerThread) {
  // Each side sets its error while the other's is set; starting and joining a
  // thread may change the caller's own error on the system, so neither is read
  // across them.
  CEvent mainSet(FALSE, TRUE);
  CEvent otherSet(FALSE, TRUE);
  int other = -1;
  std::thread worker([&] {
    // The worker overwrites the error only after the main thread has set its own. With shared
    // storage the main thread would then read WSAEINTR instead of WSAECONNRESET.
    if (!mainSet.Lock(10'000)) return;
    WSASetLastError(WSAEINTR);
    other = WSAGetLastError();
    otherSet.SetEvent();
  });
  WSASetLastError(WSAECONNRESET);
  mainSet.SetEvent();
  // Kept in a variable and asserted only after the join: a failed assertion returns from the test,
  // and destroying a thread that is still joinable ends the process.
  const bool bothSet = otherSet.Lock(10'000) != FALSE;
  const int mine = WSAGetLastError();
  const DWORD mineAsLastError = GetLastError();
  worker.join();
  ASSERT_TRUE(bothSet);
  EXPECT_EQ(other, WSAEINTR);
  EXPECT_EQ(mine, WSAECONNRESET);
  EXPECT_EQ(mineAsLastError, static_cast<DWORD>(WSAECONNRESET)) << "one error per thread, as on the platform";
}

}  // namespace
