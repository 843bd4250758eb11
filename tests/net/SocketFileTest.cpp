/*
 * Tests a blocking socket's transfers to and from files. A large SendFromFile must keep handling
 * messages while it waits, one to a closed peer must end in an error, and a ReceiveToFile whose
 * file refuses the bytes must report both what it took and why the write failed. The fixtures
 * provide client, peer and a second window, and a thread plays the far end where both sides have
 * to run at once.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cerrno>
#include <string>
#include <thread>

#include "platform/net/Socket.h"
#include "platform/sync/Event.h"
#include "tests/net/BlockingClient.h"
#include "tests/support/ScratchFile.h"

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
using testsupport::ScratchFile;
using testsupport::settle;

TEST_F(BlockingClientWithSmallPeerBuffer, ASendFromAFileWaitsAsASendDoes) {
  constexpr int kBig = 16 << 20;
  const std::string body(kBig, 'f');
  ScratchFile file(body);
  CEvent drain(FALSE, TRUE);
  bool sending = false;
  bool ackInsideSend = false;
  bool otherInsideSend = false;
  client.onNote = [&](long kind, int) {
    if (kind != FD_READ) return;
    char buffer[16];
    // The receive comes first in the condition so that the three bytes of "ack" are taken from the
    // socket whatever the flag says.
    ackInsideSend = client.Receive(buffer, sizeof buffer) == 3 && sending;
    drain.SetEvent();
  };
  other.onMessage = [&](UINT, WPARAM) { otherInsideSend = sending; };
  std::string drained;
  // The far end reads nothing until the client's handler has taken the "ack". The 16 MiB can
  // therefore only drain if that handler runs while the client is still sending.
  std::thread farEnd([&] {
    peer.sendAll("ack");
    if (drain.Lock(kPatience)) drained = peer.receiveExactly(kBig);
  });
  // Poked before the sending flag is set, so the other window records true only if its message is
  // handled later, from within a send.
  poke();
  sending = true;
  int sent = 0;
  int parts = 0;
  while (sent < kBig) {
    // The file's position advances with each call, so only the remaining count is passed; at the
    // end of the file the call gives 0, not an error.
    const int count = client.SendFromFile(file.fd(), kBig - sent);
    ASSERT_GT(count, 0);
    sent += count;
    ++parts;
  }
  EXPECT_EQ(client.SendFromFile(file.fd(), 10), 0) << "the file has no more bytes";
  sending = false;
  farEnd.join();
  EXPECT_EQ(drained, body);
  EXPECT_GT(parts, 1) << "each call returns once the socket took some, so a caller can count";
  EXPECT_TRUE(ackInsideSend) << "the acknowledgement waited for the send to end";
  EXPECT_TRUE(otherInsideSend) << "another window's message waited for the send to end";
}

TEST_F(BlockingClient, ASendFromAFileToAPeerThatHasGoneFailsWithoutASignal) {
  ScratchFile file(std::string(1 << 20, 'g'));
  peer.close();
  int result = 0;
  // The first sends may still be taken before the reset comes back.
  for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i) {
    // Without going back to the start, a later send would find the file at its end and return 0,
    // and the loop would never see the socket's error.
    ASSERT_TRUE(file.rewind());
    result = client.SendFromFile(file.fd(), 1 << 20);
  }
  EXPECT_EQ(result, SOCKET_ERROR) << "the process is still here: no SIGPIPE ended it";
  const int error = WSAGetLastError();
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN) << error;
}

TEST_F(BlockingClient, AReceiveToAFullFileDropsWhatItTookAndTellsWhy) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no device that is always full";
#else
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  peer.sendAll(std::string(1000, 'x'));
  ASSERT_TRUE(pumpUntil([&] { return client.count(FD_READ) == 1; }));
  int fileError = 0;
  // The 400 bytes count as received although the file refused them; the return value speaks for
  // the socket and fileError for the file.
  EXPECT_EQ(client.ReceiveToFile(full, 400, &fileError), 400);
  EXPECT_EQ(fileError, ENOSPC);
  ::close(full);
  peer.sendAll("end");
  std::string rest;
  char buffer[1024];
  // 1000 sent less 400 taken leaves 600, and "end" adds 3.
  while (rest.size() < 603) {
    const int count = client.Receive(buffer, sizeof buffer);
    ASSERT_GT(count, 0);
    rest.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(rest, std::string(600, 'x') + "end") << "the bytes after those taken are still there";
#endif
}

}  // namespace
