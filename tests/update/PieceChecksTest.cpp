#include "update/PieceChecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempRoot.h"

namespace {

using brisvane::PieceChecks;
using Verdict = PieceChecks::Verdict;

brisvane::Sha256Digest digestOf(const std::string& bytes) {
  brisvane::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.finish();
}

std::string patterned(std::size_t length, char seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 4096);
  return bytes;
}

PieceChecks::Buffer filled(PieceChecks& checks, const std::string& bytes) {
  PieceChecks::Buffer buffer = checks.buffer(bytes.size());
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return buffer;
}

std::string fileBytes(int fd, std::size_t length) {
  std::string bytes(length, '\0');
  EXPECT_EQ(::pread(fd, bytes.data(), length, 0), static_cast<ssize_t>(length));
  return bytes;
}

class PieceChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ::open(path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }
  [[nodiscard]] std::string path() const { return root_.path() + "/file"; }

  testsupport::TempRoot root_;
  int fd_ = -1;
};

// The verdicts come in the order the pieces went in, however the threads finish:
// the first piece is much the longest. A piece that does not match its digest is
// never written; the others land at their offsets.
TEST_F(PieceChecksTest, VerdictsComeInOrderAndOnlyGoodPiecesAreWritten) {
  struct Case {
    std::size_t length;
    bool spoilt;
  };
  const std::vector<Case> cases = {{8u << 20, false}, {64u << 10, true}, {64u << 10, false},
                                   {100u << 10, false}, {4096, true}, {1u << 20, false}};
  std::atomic<int> told{0};
  std::optional<PieceChecks> owned(std::in_place, 4, [&] { ++told; });
  PieceChecks& checks = *owned;
  std::vector<std::string> pieces;
  std::size_t offset = 0;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    pieces.push_back(patterned(cases[i].length, static_cast<char>('a' + i)));
    std::string sent = pieces.back();
    if (cases[i].spoilt) sent[sent.size() / 3] ^= 0x20;
    offsets.push_back(offset);
    EXPECT_EQ(checks.submit(filled(checks, sent), fd_, offset, digestOf(pieces.back())), i);
    offset += cases[i].length;
  }
  for (const Case& expected : cases) {
    ASSERT_TRUE(checks.anyLeft());
    EXPECT_EQ(checks.takeOldest(true), expected.spoilt ? Verdict::Bad : Verdict::Good);
  }
  EXPECT_FALSE(checks.anyLeft());
  EXPECT_EQ(checks.takeOldest(true), Verdict::Pending);  // nothing left: no wait
  // Each verdict was told, at the latest by the time its thread has ended.
  owned.reset();
  EXPECT_EQ(told.load(), static_cast<int>(cases.size()));
  const std::string written = fileBytes(fd_, offset);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string at = written.substr(offsets[i], cases[i].length);
    if (cases[i].spoilt) {
      EXPECT_EQ(at, std::string(cases[i].length, '\0')) << "piece " << i;
    } else {
      EXPECT_TRUE(at == pieces[i]) << "piece " << i;
    }
  }
}

// A piece that matches but that its file does not take is told apart from a bad one.
TEST_F(PieceChecksTest, AFileThatRefusesTheWriteIsTold) {
  const int readOnly = ::open(path().c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  PieceChecks checks(2);
  const std::string piece = patterned(256u << 10, 'x');
  (void)checks.submit(filled(checks, piece), readOnly, 0, digestOf(piece));
  checks.waitAll();
  EXPECT_EQ(checks.takeOldest(false), Verdict::WriteFailed);
  ::close(readOnly);
}

// The bytes in flight are bounded: a buffer past the bound waits until one is given
// back; a single piece longer than the bound always has room.
TEST_F(PieceChecksTest, BuffersPastTheBoundWaitForRoom) {
  PieceChecks checks(1);
  {
    const PieceChecks::Buffer alone = checks.buffer(2 * PieceChecks::kInFlightBytes);
    EXPECT_EQ(alone.size(), 2 * PieceChecks::kInFlightBytes);
  }
  std::vector<PieceChecks::Buffer> held;
  for (std::size_t bytes = 0; bytes < PieceChecks::kInFlightBytes; bytes += 1u << 20) {
    held.push_back(checks.buffer(1u << 20));
  }
  auto more = std::async(std::launch::async, [&] { return checks.buffer(1u << 20).size(); });
  EXPECT_EQ(more.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  held.pop_back();
  ASSERT_EQ(more.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(more.get(), 1u << 20);
}

}  // namespace
