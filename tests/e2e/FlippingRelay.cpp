/*
 * Copies bytes between one console and one site on the relay's own thread. Bytes from the console
 * go through a PacketCursor, which counts and may spoil them before they are written on; the
 * site's go straight back. The counters are atomics, so a test can read them while run() works.
 * The destructor sets stop_ and joins, which ends soon because the polls time out after 50 ms.
 */
#include "tests/e2e/FlippingRelay.h"

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/PacketWire.h"

namespace testsupport {

namespace {

// Follows the console's packets through the stream, so that one byte of a data
// block can be told from the headers and info blocks around it.
class PacketCursor {
 public:
  // Passes the bytes on, spoiling the chosen one; returns the spoilt packet's type
  // when it was in these bytes.
  PacketCursor(std::array<std::atomic<std::uint64_t>, 256>& byType, int spoilType, bool spoilMiddle)
      : byType_(byType), spoilType_(spoilType), spoilMiddle_(spoilMiddle) {}

  int pass(char* bytes, std::size_t count, bool spoil) {
    int spoiltType = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // A read can end anywhere in a packet, so the header is gathered byte by byte and kept
      // between calls.
      if (header_.size() < 12) {
        header_.push_back(bytes[i]);
        if (header_.size() == 12) {
          const auto fields = headerOf(header_);
          type_ = fields.type;
          // A negative length counts as zero; cast unchecked, it would become a huge count and the
          // cursor would never reach the next header.
          info_ = fields.infoLength > 0 ? static_cast<std::uint64_t>(fields.infoLength) : 0;
          data_ = fields.dataLength > 0 ? static_cast<std::uint64_t>(fields.dataLength) : 0;
          // Counted from the end: of 10 data bytes the middle one comes with 5 left, the sixth
          // byte; of a single byte, 1 - 0 leaves 1, that byte itself.
          spoilLeft_ = spoilMiddle_ ? data_ - data_ / 2 : data_;
          if (type_ >= 100 && type_ < 356) byType_[static_cast<std::size_t>(type_ - 100)] += 12 + info_ + data_;
          if (info_ == 0 && data_ == 0) header_.clear();
        }
        continue;
      }
      if (info_ > 0) {
        --info_;
      } else {
        const bool chosen = spoilType_ != 0 ? type_ == spoilType_ : (type_ == 102 || type_ == 121);
        if (spoil && data_ == spoilLeft_ && spoiltType == 0 && chosen) {
          bytes[i] = static_cast<char>(bytes[i] ^ 0x04);
          spoiltType = type_;
        }
        --data_;
      }
      if (info_ == 0 && data_ == 0) header_.clear();
    }
    return spoiltType;
  }

 private:
  std::array<std::atomic<std::uint64_t>, 256>& byType_;
  std::string header_;
  int type_ = 0;
  std::uint64_t info_ = 0;
  std::uint64_t data_ = 0;
  int spoilType_;
  bool spoilMiddle_;
  std::uint64_t spoilLeft_ = 0;  // the data bytes left when the one to spoil comes
};

// Does one read only and leaves the writing to the caller; end of stream and error both give
// false.
bool forward(int from, char* buffer, std::size_t size, std::size_t& count) {
  const ssize_t got = ::read(from, buffer, size);
  if (got <= 0) return false;
  count = static_cast<std::size_t>(got);
  return true;
}

bool writeAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t wrote = ::write(fd, bytes, count);
    if (wrote <= 0) return false;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

FlippingRelay::FlippingRelay(unsigned sitePort, Link link)
    : listener_(PlainSocket::listenOnLoopback()), port_(listener_.port()), sitePort_(sitePort), link_(link) {
  thread_ = std::thread([this] { run(); });
}

FlippingRelay::~FlippingRelay() {
  stop_ = true;
  thread_.join();
}

std::uint64_t FlippingRelay::consoleBytesOfType(int type) const {
  return type >= 100 && type < 356 ? byType_[static_cast<std::size_t>(type - 100)].load() : 0;
}

void FlippingRelay::run() {
  // Declared before the sockets, so it is destroyed after them: ended_ turns true on every return,
  // once both are gone.
  struct Ended {
    std::atomic<bool>& ended;
    ~Ended() { ended = true; }
  } ended{ended_};
  pollfd waiting{listener_.fd(), POLLIN, 0};
  while (!stop_ && ::poll(&waiting, 1, 50) == 0) {
  }
  if (stop_) return;
  const PlainSocket console = listener_.accept();
  const PlainSocket site = PlainSocket::connectTo(sitePort_);
  if (!console.valid() || !site.valid()) return;
  PacketCursor cursor(byType_, link_.spoilType, link_.spoilMiddle);
  char buffer[64 * 1024];
  while (!stop_) {
    pollfd fds[2] = {{console.fd(), POLLIN, 0}, {site.fd(), POLLIN, 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    std::size_t count = 0;
    // Any event counts, since a hang-up may come without POLLIN and the read then tells of it.
    if (fds[0].revents != 0) {
      if (!forward(console.fd(), buffer, sizeof buffer, count)) return;
      const std::uint64_t cut = link_.breaksAfter > 0 ? link_.breaksAfter : link_.freezesAfter;
      const bool breaks = cut > 0 && passed_ + count >= cut;
      // Cuts the chunk to land exactly on the limit: with a cut at 1000, 900 passed and 300 read,
      // 100 go on.
      if (breaks) count = static_cast<std::size_t>(cut - passed_);
      // Runs even with nothing to spoil, to keep the cursor in step and the counts by type going.
      if (const int type = cursor.pass(buffer, count, link_.spoil && spoilt_ == 0); type != 0) spoilt_ = type;
      if (!writeAll(site.fd(), buffer, count)) return;
      passed_ += count;
      if (breaks && link_.cut) link_.cut();
      if (breaks && link_.breaksAfter > 0) return;  // both ends close with the relay's sockets
      if (breaks) {
        // Staying in this loop keeps both sockets open and unread until the destructor sets stop_.
        while (!stop_) {
          pollfd none{-1, 0, 0};
          (void)::poll(&none, 1, 50);
        }
        return;
      }
    }
    if (fds[1].revents != 0) {
      if (!forward(site.fd(), buffer, sizeof buffer, count)) return;
      siteBytes_ += count;
      if (!writeAll(console.fd(), buffer, count)) return;
    }
  }
}

}  // namespace testsupport
