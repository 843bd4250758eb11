/*
 * Sends the input through a local socket pair and reads it back packet by packet, comparing each
 * read with what expectAt works out from the bytes alone. Both sides must agree on the result
 * code, the header, the blocks and where the data went. The offset moves on only after a packet
 * that was read whole; the first other code ends the run, as does the first problem.
 */
#include "fuzz/checks/FuzzChecks.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/ResultCodes.h"
#include "protocol/WireLimits.h"
#include "transport/BlockingSocket.h"
#include "transport/PacketHeader.h"

namespace fuzzchecks {

namespace {

constexpr std::int32_t kFilePacket = 102;

// What an independent reading of the bytes expects of the next read.
struct Expected {
  long code = brisvane::kOk;
  brisvane::PacketHeader header;
  std::size_t next = 0;  // where the following packet begins
};

// The tests follow the order of the stream, and the first that fails decides the code: a packet
// with its info block cut short and a data block too large for memory is expected to give
// kReceiveFailed, not kBadHeader.
Expected expectAt(std::string_view bytes, std::size_t at) {
  Expected expected;
  // The offset is 0 or the end of a packet that fitted, so it is at most the size and the
  // subtraction cannot wrap.
  if (bytes.size() - at < brisvane::kPacketHeaderBytes) {
    expected.code = brisvane::kBadHeader;  // the stream ends inside (or before) a header
    return expected;
  }
  brisvane::PacketHeaderBytes raw{};
  bytes.copy(raw.data(), raw.size(), at);
  expected.header = brisvane::decodeHeader(raw);
  const auto& h = expected.header;
  const bool streamed = h.type == kFilePacket;
  if (!brisvane::blockLengthsAcceptable(h.infoLength, h.dataLength)) {
    expected.code = brisvane::kBadHeader;
    return expected;
  }
  const std::size_t left = bytes.size() - at - brisvane::kPacketHeaderBytes;
  // The cast needs a length that is not negative, so the lengths must be judged before this line.
  if (left < static_cast<std::size_t>(h.infoLength)) {
    expected.code = brisvane::kReceiveFailed;
    return expected;
  }
  // The limit holds for data kept in memory; a file's data goes to a sink and may be larger.
  if (!streamed && h.dataLength > brisvane::kMaxInfoBytes) {
    expected.code = brisvane::kBadHeader;
    return expected;
  }
  // The info block is known to fit by now, so this subtraction cannot wrap either.
  if (left - static_cast<std::size_t>(h.infoLength) < static_cast<std::size_t>(h.dataLength)) {
    expected.code = brisvane::kReceiveFailed;
    return expected;
  }
  expected.next = at + brisvane::kPacketHeaderBytes + static_cast<std::size_t>(h.infoLength) +
                  static_cast<std::size_t>(h.dataLength);
  return expected;
}

class Reader : public CBlockingSocket {
 public:
  using CBlockingSocket::CBlockingSocket;
};

// Takes a file's block as the site's file does, in copied pieces, and counts them.
class CountingSink : public CBlockingSocket::DataSink {
 public:
  std::int64_t sunk = 0;
  bool write(const char*, int count) override {
    sunk += count;
    return true;
  }
  // The second way a block can reach the sink. Both ways add to one total, so the check does not
  // depend on which of them the socket uses.
  bool moved(int count, int) override {
    sunk += count;
    return true;
  }
};

std::string describe(std::size_t at, const std::string& what) {
  return "packet at byte " + std::to_string(at) + ": " + what;
}

}  // namespace

std::string checkPacketStream(std::string_view bytes) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  // The whole input fits the pair's buffer (the targets keep inputs small), so it
  // is written at once and the stream then ends.
  std::size_t written = 0;
  while (written < bytes.size()) {
    // Nothing reads the other end yet, so input beyond the buffer would block here. MSG_NOSIGNAL
    // turns a broken pipe into an error return instead of a signal.
    const ssize_t sent = ::send(ends[1], bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (sent <= 0) break;
    written += static_cast<std::size_t>(sent);
  }
  ::close(ends[1]);
  // Expectations are drawn only from what was really sent, so a send that stopped early just makes
  // a shorter stream.
  bytes = bytes.substr(0, written);

  Reader reader;
  if (!reader.Attach(static_cast<SOCKET>(ends[0]))) {
    ::close(ends[0]);
    return "the reading end could not be attached";
  }
  std::string problem;
  // Each good packet moves the offset by at least a header, and at the end of the bytes kBadHeader
  // is expected, so the loop ends.
  for (std::size_t at = 0; problem.empty();) {
    const Expected expected = expectAt(bytes, at);
    Network_Packet packet{};
    CountingSink sink;
    bool sinkAsked = false;
    const long code = reader.FetchStreaming(&packet, [&](const Network_Packet& seen) -> CBlockingSocket::DataSink* {
      sinkAsked = true;
      return seen.type == kFilePacket ? &sink : nullptr;
    });
    const std::int64_t sunk = sink.sunk;
    // kBadHeader has several causes, told apart below: refused lengths must leave both blocks
    // null, while a data block too large for memory may follow an info block already read.
    if (code != expected.code) {
      problem = describe(at, "read gave " + std::to_string(code) + ", the bytes say " + std::to_string(expected.code));
    } else if (code == brisvane::kBadHeader && (packet.info != nullptr || packet.data != nullptr) &&
               !brisvane::blockLengthsAcceptable(expected.header.infoLength, expected.header.dataLength)) {
      problem = describe(at, "a refused length allocated a block");
    } else if (code == brisvane::kBadHeader && packet.data != nullptr) {
      problem = describe(at, "a data block refused for memory was allocated");
    } else if (code == brisvane::kOk) {
      const auto& h = expected.header;
      const std::size_t infoAt = at + brisvane::kPacketHeaderBytes;
      if (packet.type != h.type || packet.infoLength != h.infoLength || packet.dataLength != h.dataLength) {
        problem = describe(at, "the header read differs from the bytes");
      } else if (h.infoLength > 0 &&
                 std::string_view(packet.info, static_cast<std::size_t>(h.infoLength)) !=
                     bytes.substr(infoAt, static_cast<std::size_t>(h.infoLength))) {
        problem = describe(at, "the info block read differs from the bytes");
      } else if (h.type == kFilePacket && h.dataLength > 0 && (packet.data != nullptr || sunk != h.dataLength)) {
        problem = describe(at, "a file's data did not all go to its sink, and only there");
      } else if (h.type != kFilePacket && h.dataLength > 0 &&
                 std::string_view(packet.data, static_cast<std::size_t>(h.dataLength)) !=
                     bytes.substr(infoAt + static_cast<std::size_t>(h.infoLength),
                                  static_cast<std::size_t>(h.dataLength))) {
        problem = describe(at, "the data block read differs from the bytes");
      } else if (sinkAsked != (h.dataLength != 0)) {
        // With a good read the sink must be asked for exactly when the data length is not zero,
        // whatever the packet's type.
        problem = describe(at, "the sink was asked for a packet without data, or not asked");
      }
    }
    // Comes before the break, since a failed read may leave an info block behind.
    CBlockingSocket::FreePacketMem(&packet);
    if (code != brisvane::kOk) break;
    // Reached with a stale offset of 0 only when the codes differed; problem is then set and the
    // loop stops before using it.
    at = expected.next;
  }
  reader.Close();
  return problem;
}

}  // namespace fuzzchecks
