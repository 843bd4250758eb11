#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/FileReceiveWay.h"
#include "platform/net/Socket.h"
#include "platform/sync/Event.h"
#include "platform/window/Window.h"
#include "tests/net/NotedSocket.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::NotedBlocking;
using testsupport::PlainSocket;
using testsupport::pumpUntil;
using testsupport::RecordingWindow;

constexpr DWORD kPatience = 10'000;
constexpr UINT kPoke = WM_USER + 1;
constexpr UINT kMarker = WM_USER + 900;

void settle(RecordingWindow& window) {
  const auto before = window.count(kMarker);
  PostMessageA(window.GetSafeHwnd(), kMarker, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return window.count(kMarker) > before; }));
}

// A blocking client connected to a plain peer, and another window of this thread.
class BlockingClient : public ::testing::Test {
 protected:
  void SetUp() override { connect(0); }
  void connect(int peerReceiveBuffer) {
    server = PlainSocket::listenOnLoopback(peerReceiveBuffer);
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port()));
    peer = server.accept();
  }
  void poke() { PostMessageA(other.GetSafeHwnd(), kPoke, 0, 0); }

  PlainSocket server;
  NotedBlocking client;
  PlainSocket peer;
  RecordingWindow other;
};

class BlockingClientWithSmallPeerBuffer : public BlockingClient {
 protected:
  void SetUp() override { connect(64 * 1024); }
};

TEST_F(BlockingClientWithSmallPeerBuffer, ASendLetsItsSocketsReceiveNotificationsAndOtherWindowsRun) {
  constexpr int kBig = 16 << 20;
  CEvent drain(FALSE, TRUE);
  bool sending = false;
  bool ackInsideSend = false;
  bool otherInsideSend = false;
  std::string ack;
  client.onNote = [&](long kind, int) {
    if (kind != FD_READ) return;
    char buffer[16];
    const int got = client.Receive(buffer, sizeof buffer);  // a receive inside the send
    if (got > 0) ack.append(buffer, static_cast<std::size_t>(got));
    ackInsideSend = sending;
    drain.SetEvent();
  };
  other.onMessage = [&](UINT, WPARAM) { otherInsideSend = sending; };
  std::size_t drained = 0;
  std::thread far([&] {
    peer.sendAll("ack");
    if (drain.Lock(kPatience)) drained = peer.receiveExactly(kBig).size();
  });
  poke();
  const std::vector<char> big(kBig, 'x');
  sending = true;
  const int sent = client.Send(big.data(), kBig);
  sending = false;
  far.join();
  EXPECT_EQ(sent, kBig);
  EXPECT_EQ(drained, static_cast<std::size_t>(kBig));
  EXPECT_EQ(ack, "ack");
  EXPECT_TRUE(ackInsideSend) << "the acknowledgement waited for the send to end";
  EXPECT_TRUE(otherInsideSend) << "another window's message waited for the send to end";
}

// A file in a folder of its own, removed with the object.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& content = "")
      : folder_(testsupport::makeTempFolder("brisvane-socket")), path_(folder_ + "/file.bin") {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!content.empty()) {
      EXPECT_EQ(::pwrite(fd_, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
    }
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    ::close(fd_);
    testsupport::removeTree(folder_);
  }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] std::string content() const {
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
      if (got <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
  }

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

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
    ackInsideSend = client.Receive(buffer, sizeof buffer) == 3 && sending;
    drain.SetEvent();
  };
  other.onMessage = [&](UINT, WPARAM) { otherInsideSend = sending; };
  std::string drained;
  std::thread far([&] {
    peer.sendAll("ack");
    if (drain.Lock(kPatience)) drained = peer.receiveExactly(kBig);
  });
  poke();
  sending = true;
  int sent = 0;
  int parts = 0;
  while (sent < kBig) {
    const int count = client.SendFromFile(file.fd(), kBig - sent);
    ASSERT_GT(count, 0);
    sent += count;
    ++parts;
  }
  EXPECT_EQ(client.SendFromFile(file.fd(), 10), 0) << "the file has no more bytes";
  sending = false;
  far.join();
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
    ASSERT_EQ(::lseek(file.fd(), 0, SEEK_SET), 0);
    result = client.SendFromFile(file.fd(), 1 << 20);
  }
  EXPECT_EQ(result, SOCKET_ERROR) << "the process is still here: no SIGPIPE ended it";
  const int error = WSAGetLastError();
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN) << error;
}

// Each way a receive can reach a file: fixed to moving, fixed to copying, and the
// process's own measurement (which changes ways in the middle of the body).
struct FileWayCase {
  const char* name;
  std::optional<platform::FileReceiveWay> way;
};

const FileWayCase kFileWays[] = {
    {"Moved", platform::FileReceiveWay::Move},
    {"Copied", platform::FileReceiveWay::Copy},
    {"Measured", std::nullopt},
};

class BlockingClientEachFileWay : public BlockingClient, public ::testing::WithParamInterface<FileWayCase> {
 protected:
  BlockingClientEachFileWay() { platform::setFileReceiveWay(GetParam().way); }
  ~BlockingClientEachFileWay() override { platform::setFileReceiveWay(std::nullopt); }
};

INSTANTIATE_TEST_SUITE_P(Ways, BlockingClientEachFileWay, ::testing::ValuesIn(kFileWays),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(BlockingClientEachFileWay, AReceiveToAFileTakesWhatComesStraightIntoTheFile) {
  // Long enough for the measurement to finish inside it; no byte repeats its
  // neighbour's place, so a piece written twice or out of order shows.
  std::string body(2 * platform::kFileReceiveSample + (3 << 20), '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  std::thread far([&] {
    peer.sendAll(body);
    peer.close();
  });
  ScratchFile file;
  int fileError = -1;
  std::size_t received = 0;
  for (;;) {
    const int count = client.ReceiveToFile(file.fd(), 1 << 20, &fileError);
    ASSERT_NE(count, SOCKET_ERROR);
    ASSERT_EQ(fileError, 0);
    if (count == 0) break;
    received += static_cast<std::size_t>(count);
  }
  far.join();
  settle(other);
  EXPECT_EQ(received, body.size());
  EXPECT_EQ(file.content(), body);
  EXPECT_EQ(client.count(FD_READ), 0) << "a receive notification ran for bytes a blocking call took";
  if (GetParam().way) {
    EXPECT_EQ(platform::chosenFileReceiveWay(), GetParam().way);
  } else {
    EXPECT_TRUE(platform::chosenFileReceiveWay().has_value()) << "both ways carried their sample: one is chosen";
  }
}

TEST_F(BlockingClient, AReceiveToAFullFileDropsWhatItTookAndTellsWhy) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  peer.sendAll(std::string(1000, 'x'));
  ASSERT_TRUE(pumpUntil([&] { return client.count(FD_READ) == 1; }));
  int fileError = 0;
  EXPECT_EQ(client.ReceiveToFile(full, 400, &fileError), 400);
  EXPECT_EQ(fileError, ENOSPC);
  ::close(full);
  peer.sendAll("end");
  std::string rest;
  char buffer[1024];
  while (rest.size() < 603) {
    const int count = client.Receive(buffer, sizeof buffer);
    ASSERT_GT(count, 0);
    rest.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(rest, std::string(600, 'x') + "end") << "the bytes after those taken are still there";
}

TEST_F(BlockingClient, AReceiveConsumesItsOwnReadinessAndRefusesAReceiveInsideIt) {
  CEvent go(FALSE, TRUE);
  int nested = 0;
  int nestedError = 0;
  other.onMessage = [&](UINT message, WPARAM) {
    if (message != kPoke) return;
    char byte;
    nested = client.Receive(&byte, 1);
    nestedError = WSAGetLastError();
    go.SetEvent();
  };
  std::thread far([&] {
    if (go.Lock(kPatience)) peer.sendAll("0123456789");
  });
  poke();
  std::string got;
  char buffer[10];
  while (got.size() < 10) {
    const int count = client.Receive(buffer, static_cast<int>(10 - got.size()));
    ASSERT_GT(count, 0);
    got.append(buffer, static_cast<std::size_t>(count));
  }
  far.join();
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
  EXPECT_EQ(client.Receive(&byte, 1), 1) << "the socket works on after a cancelled call";
  EXPECT_EQ(byte, 'z');
}

TEST_F(BlockingClient, CancelFromAnotherThreadFailsTheCallWithWsaeintr) {
  CEvent inside(FALSE, TRUE);
  other.onMessage = [&](UINT message, WPARAM) {
    if (message == kPoke) inside.SetEvent();
  };
  std::thread canceller([&] {
    if (inside.Lock(kPatience)) client.CancelBlockingCall();
  });
  poke();
  char byte = 0;
  const int result = client.Receive(&byte, 1);
  const int error = WSAGetLastError();
  canceller.join();
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(error, WSAEINTR);
}

CSocket* timedOut = nullptr;
void cancelOnTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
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
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(client.m_hSocket, INVALID_SOCKET);
}

TEST_F(BlockingClient, QuitEndsACallAndIsKeptForTheLoop) {
  PostQuitMessage(7);
  char byte = 0;
  EXPECT_EQ(client.Receive(&byte, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7U);
}

TEST_F(BlockingClient, AReceiveReturnsZeroWhenThePeerCloses) {
  CEvent go(FALSE, TRUE);
  other.onMessage = [&](UINT message, WPARAM) {
    if (message == kPoke) go.SetEvent();
  };
  std::thread far([&] {
    if (go.Lock(kPatience)) peer.close();
  });
  poke();
  char byte = 0;
  EXPECT_EQ(client.Receive(&byte, 1), 0);
  far.join();
}

TEST(CSocketBlocking, ConnectToAClosedPortFailsWithRefusedAndConsumesItsNotification) {
  NotedBlocking client;
  ASSERT_TRUE(client.Create());
  const PlainSocket refusing = PlainSocket::boundOnly();
  EXPECT_FALSE(client.Connect("127.0.0.1", refusing.port()));
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  RecordingWindow window;
  settle(window);
  EXPECT_EQ(client.count(FD_CONNECT), 0);
}

TEST(CSocketBlocking, AcceptWaitsForTheConnection) {
  NotedBlocking listener;
  ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen());
  RecordingWindow window;
  CEvent go(FALSE, TRUE);
  window.onMessage = [&](UINT message, WPARAM) {
    if (message == kPoke) go.SetEvent();
  };
  PlainSocket peer;
  const UINT port = testsupport::boundPort(listener);
  std::thread far([&] {
    if (go.Lock(kPatience)) peer = PlainSocket::connectTo(port);
  });
  PostMessageA(window.GetSafeHwnd(), kPoke, 0, 0);
  NotedBlocking accepted;
  const BOOL took = listener.Accept(accepted);
  far.join();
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
  const std::string received = peer.receiveExactly(kSize);
  peer.sendAll("reply");
  worker.join();
  EXPECT_EQ(sent, kSize);
  EXPECT_EQ(received.size(), static_cast<std::size_t>(kSize));
  EXPECT_EQ(reply, "reply");
}

}  // namespace
