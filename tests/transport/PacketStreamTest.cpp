/*
 * Sends files over a real loopback connection and compares the result code, the counted parts and
 * the bytes that arrive. The fixture's socket records what goes through Send apart from what goes
 * straight from a file, so a test can tell which way the bytes took. The peer reads on another
 * thread until the connection closes. A test therefore closes its socket to collect what arrived,
 * and can send nothing afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <future>
#include <numeric>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "platform/fs/File.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RowName.h"
#include "tests/transport/TransportProbes.h"
#include "transport/PacketStream.h"

namespace {

using testsupport::PlainSocket;
using testsupport::Files;
using testsupport::headerBytes;
using testsupport::Probed;
using testsupport::PrintTo;

// How a file is split into parts can vary, so the tests compare totals.
int sum(const std::vector<int>& counts) { return std::accumulate(counts.begin(), counts.end(), 0); }

// A blocking socket connected to a plain peer that reads everything it sends (on a
// thread of its own, so that a send of any size can finish), and files to send.
class StreamFile : public ::testing::Test {
 protected:
  // The reader starts only after the accept, because it uses the peer from another thread.
  void SetUp() override {
    server = PlainSocket::listenOnLoopback();
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.port()));
    peer = server.accept();
    received = std::async(std::launch::async, [this] { return peer.receiveUntilClosed(); });
  }
  // The peer's reader ends with the close, also for a test that stopped early.
  void TearDown() override { socket.Close(); }

  // A file of `size` bytes opened for reading.
  void open(std::size_t size) { ASSERT_TRUE(file.Open(files.make("body.bin", size).c_str(), CFile::modeRead)); }
  // The close lets the reader finish; without it get() would wait for ever. The future gives its
  // result once, so a test calls this once.
  std::string sentSoFar() {
    socket.Close();
    return received.get();
  }

  Files files;
  CFile file;
  PlainSocket server;
  Probed<CSocket> socket;
  PlainSocket peer;
  // Declared last and so destroyed first: a future from std::async waits for its thread, which
  // still uses the peer.
  std::future<std::string> received;
};

// The file holds 100000 bytes more than asked for, and none of them may follow the 200000.
TEST_F(StreamFile, SendsStraightFromTheFileAndNeverPastTheLengthAsked) {
  open(300000);
  std::vector<int> counted;
  EXPECT_EQ(brisvane::streamFile(socket, file, 200000, [&](int sent) { counted.push_back(sent); }), brisvane::kOk);
  EXPECT_TRUE(socket.io.sends().empty()) << "no byte of the file goes through a buffer of ours";
  EXPECT_EQ(sum(socket.io.fileSends()), 200000);
  EXPECT_EQ(counted, socket.io.fileSends()) << "each part is counted as it goes";
  EXPECT_EQ(sentSoFar(), Files::contentOf(200000));
}

TEST_F(StreamFile, AFileThatGivesNothingAtOnceGives143AndSendsNothing) {
  open(0);
  EXPECT_EQ(brisvane::streamFile(socket, file, 500), brisvane::kNothingRead);
  EXPECT_TRUE(sentSoFar().empty());
}

// The shortage shows only after the 5000 bytes have gone, so on this code the peer may already
// hold part of the data.
TEST_F(StreamFile, AFileThatEndsEarlySendsWhatItHadAndGives143) {
  open(5000);
  EXPECT_EQ(brisvane::streamFile(socket, file, 10000), brisvane::kNothingRead);
  EXPECT_EQ(sentSoFar(), Files::contentOf(5000));
}

TEST_F(StreamFile, AFileThatCannotBeReadGives143) {
  // A folder cannot be moved into a socket nor read: the copy that stands in for
  // the move fails too.
#if defined(_WIN32)
  GTEST_SKIP() << "a folder has no descriptor on Windows";
#else
  // The global ::open is the system call, not the fixture's helper. The descriptor is put into the
  // CFile by hand, so that the read fails with an error instead of reaching an end of file.
  file.m_hFile = static_cast<UINT>(::open(files.path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_NE(file.m_hFile, CFile::hFileNull);
  EXPECT_EQ(brisvane::streamFile(socket, file, 100), brisvane::kNothingRead);
  EXPECT_TRUE(sentSoFar().empty());
#endif
}

// The file is sound and only the socket is closed, so the code must tell a failed send from a
// failed read.
TEST_F(StreamFile, AFailedSendGives155) {
  open(100);
  socket.Close();
  EXPECT_EQ(brisvane::streamFile(socket, file, 100), brisvane::kSendFailed);
}

struct FilePacketRow {
  const char* name;
  int infoLength;
  int fileLength;
  std::vector<int> sends;  // what goes through Send; the rest goes from the file
};

class FilePacket : public StreamFile, public ::testing::WithParamInterface<FilePacketRow> {};

TEST_P(FilePacket, HeaderAndInfoGoInOneSendAndASmallFileWithThem) {
  const FilePacketRow& row = GetParam();
  open(static_cast<std::size_t>(row.fileLength));
  const std::string info(static_cast<std::size_t>(row.infoLength), 'i');
  std::vector<int> counted;
  EXPECT_EQ(brisvane::sendFilePacket(socket, {102, row.infoLength, row.fileLength}, info.data(), file,
                                     [&](int sent) { counted.push_back(sent); }),
            brisvane::kOk);
  EXPECT_EQ(socket.io.sends(), row.sends);
  // The row names only what goes through Send; the total shows that the file path carried the
  // rest.
  EXPECT_EQ(sum(socket.io.sends()) + sum(socket.io.fileSends()), 12 + row.infoLength + row.fileLength);
  EXPECT_EQ(sum(counted), 12 + row.infoLength + row.fileLength) << "every byte is counted";
  EXPECT_EQ(sentSoFar(), headerBytes(102, row.infoLength, row.fileLength) + info +
                             Files::contentOf(static_cast<std::size_t>(row.fileLength)));
}

// The bound covers info and file together, without the header. With 20 info bytes, a file of
// kOneSendBytes - 20 just fits and all goes in one send. One byte more, and only the 12 + 20 = 32
// bytes of header and info go through Send.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FilePacket,
    ::testing::Values(FilePacketRow{"tenThousandBytes", 20, 10000, {10032}},
                      FilePacketRow{"fillsOneSend", 20, brisvane::kOneSendBytes - 20, {12 + brisvane::kOneSendBytes}},
                      FilePacketRow{"oneByteMore", 20, brisvane::kOneSendBytes - 19, {32}},
                      FilePacketRow{"large", 0, 3 << 20, {12}}),
    testsupport::RowName());

// The header has already promised 10000 bytes when the file ends at 5000, so the peer is still
// owed the rest and would take a following packet for data.
TEST_F(StreamFile, ASmallFileThatEndsEarlySendsWhatItHadAndGives143) {
  open(5000);
  EXPECT_EQ(brisvane::sendFilePacket(socket, {102, 0, 10000}, nullptr, file), brisvane::kNothingRead);
  EXPECT_EQ(sentSoFar(), headerBytes(102, 0, 10000) + Files::contentOf(5000));
}

// The code is the same as for a failure in the file's bytes; the flag is what tells the caller
// that the header's send failed.
TEST_F(StreamFile, AFailedHeaderSendIsTold) {
  open(100);
  socket.Close();
  bool headFailed = false;
  EXPECT_EQ(brisvane::sendFilePacket(socket, {102, 0, 100}, nullptr, file, {}, &headFailed), brisvane::kSendFailed);
  EXPECT_TRUE(headFailed);
}

}  // namespace
