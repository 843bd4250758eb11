#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/FileReceiveWay.h"
#include "platform/net/Socket.h"
#include "platform/sync/Event.h"
#include "tests/net/BlockingClient.h"
#include "tests/support/TempRoot.h"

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
  std::thread farEnd([&] {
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
  std::thread farEnd([&] {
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
  farEnd.join();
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

}  // namespace
