#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "tests/support/PlainSocket.h"
#include "tests/transport/TransportProbes.h"
#include "transport/PacketStream.h"

namespace {

using testsupport::PlainSocket;
using testsupport::Files;
using testsupport::Probed;

// A blocking socket connected to a plain peer, and a file's bytes served by a
// reader that records what it is asked and what it gives.
class StreamFile : public ::testing::Test {
 protected:
  void SetUp() override {
    server = PlainSocket::listenOnLoopback();
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.port()));
    peer = server.accept();
  }

  // Serves `available` bytes of the pattern, then nothing (a file that ends early).
  brisvane::ChunkReader reader(std::size_t available) {
    return [this, available](char* into, UINT count) -> long {
      asked.push_back(static_cast<int>(count));
      const std::size_t left = available - served;
      const std::size_t given = std::min<std::size_t>(count, left);
      const std::string bytes = Files::contentOf(served + given).substr(served);
      std::copy(bytes.begin(), bytes.end(), into);
      served += given;
      return static_cast<long>(given);
    };
  }
  std::string sentSoFar() {
    socket.Close();
    return peer.receiveUntilClosed();
  }

  PlainSocket server;
  Probed<CSocket> socket;
  PlainSocket peer;
  std::vector<int> asked;
  std::size_t served = 0;
};

TEST_F(StreamFile, ReadsAFileIn4096ByteReadsAndNeverAsksPastItsLength) {
  EXPECT_EQ(brisvane::streamFile(socket, reader(10000), 10000), brisvane::kOk);
  EXPECT_EQ(asked, (std::vector<int>{4096, 4096, 1808}));
  EXPECT_EQ(sentSoFar(), Files::contentOf(10000));
}

TEST_F(StreamFile, GathersReadsIntoSendsOfAtMost64KiB) {
  constexpr int kLength = 3 * brisvane::kSendBatchBytes + 100;
  std::vector<int> sizes;
  EXPECT_EQ(brisvane::streamFile(socket, reader(kLength), kLength, [&](int sent) { sizes.push_back(sent); }),
            brisvane::kOk);
  EXPECT_EQ(socket.io.sends(), (std::vector<int>{brisvane::kSendBatchBytes, brisvane::kSendBatchBytes,
                                                 brisvane::kSendBatchBytes, 100}));
  EXPECT_EQ(sizes, socket.io.sends()) << "each send is counted as it goes";
  EXPECT_EQ(sentSoFar().size(), static_cast<std::size_t>(kLength));
}

TEST_F(StreamFile, AFileThatGivesNothingAtOnceGives143AndSendsNothing) {
  EXPECT_EQ(brisvane::streamFile(socket, reader(0), 500), brisvane::kNothingRead);
  EXPECT_TRUE(sentSoFar().empty());
}

TEST_F(StreamFile, AFileThatEndsEarlySendsWhatItHadAndGives143) {
  EXPECT_EQ(brisvane::streamFile(socket, reader(5000), 10000), brisvane::kNothingRead);
  EXPECT_EQ(asked, (std::vector<int>{4096, 4096, 4096})) << "the third read found the end";
  EXPECT_EQ(sentSoFar(), Files::contentOf(5000));
}

TEST_F(StreamFile, AFailedReadGives143) {
  const brisvane::ChunkReader failing = [](char*, UINT) -> long { return -1; };
  EXPECT_EQ(brisvane::streamFile(socket, failing, 100), brisvane::kNothingRead);
}

TEST_F(StreamFile, AFailedSendGives155) {
  peer.close();
  socket.Close();
  EXPECT_EQ(brisvane::streamFile(socket, reader(100), 100), brisvane::kSendFailed);
}

}  // namespace
