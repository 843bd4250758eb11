#pragma once

// A blocking client connected to a plain peer, with another window of the thread
// to show what runs inside its calls: the fixture of the blocking socket's suites.

#include <gtest/gtest.h>

#include "platform/net/Socket.h"
#include "platform/window/Window.h"
#include "tests/net/NotedSocket.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"

namespace testsupport {

inline constexpr DWORD kPatience = 10'000;
inline constexpr UINT kPoke = WM_USER + 1;
inline constexpr UINT kMarker = WM_USER + 900;

inline void settle(RecordingWindow& window) {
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

}  // namespace testsupport
