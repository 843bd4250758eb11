// The ways a blocking receive can reach a file on POSIX: moved inside the kernel,
// copied, or as the process's own measurement chooses.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/net/FileReceiveWay.h"
#include "platform/net/Socket.h"
#include "tests/net/BlockingClient.h"
#include "tests/support/ScratchFile.h"

namespace {

using testsupport::BlockingClient;
using testsupport::ScratchFile;
using testsupport::settle;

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

}  // namespace
