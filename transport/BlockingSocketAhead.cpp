// CBlockingSocket's read-ahead: a receive takes whatever the socket has, up to the
// buffer's room, and the parts of the packets after it are served from there.

#if !defined(_WIN32)
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>

#include "transport/BlockingSocket.h"
#include "transport/PacketHeader.h"

using namespace brisvane;

namespace {

// Below this a receive goes through the read-ahead buffer; a larger one (a block
// held in memory) goes straight into the caller's memory once the buffer is empty.
constexpr int kStraightReceive = 16 * 1024;

}  // namespace

std::optional<std::int64_t> CBlockingSocket::aheadPacketBytes() const {
  if (aheadCount() < static_cast<std::size_t>(kPacketHeaderBytes)) {
    return std::nullopt;
  }
  PacketHeaderBytes bytes{};
  std::memcpy(bytes.data(), ahead_.get() + aheadBegin_, bytes.size());
  const PacketHeader header = decodeHeader(bytes);
  if (header.infoLength < 0 || header.dataLength < 0) {
    return std::nullopt;  // refused when it is read; nothing to hold for
  }
  return static_cast<std::int64_t>(kPacketHeaderBytes) + header.infoLength + header.dataLength;
}

bool CBlockingSocket::wholeAhead() const {
  const auto whole = aheadPacketBytes();
  return whole && static_cast<std::int64_t>(aheadCount()) >= *whole;
}

int CBlockingSocket::readAhead(bool wait) {
  if (!ahead_) {
    ahead_ = std::make_unique_for_overwrite<char[]>(kReadAheadBytes);
  }
  if (aheadBegin_ > 0) {
    std::memmove(ahead_.get(), ahead_.get() + aheadBegin_, aheadCount());
    aheadEnd_ -= aheadBegin_;
    aheadBegin_ = 0;
  }
  char* const room = ahead_.get() + aheadEnd_;
  const int space = static_cast<int>(kReadAheadBytes - aheadEnd_);
  const int got = wait ? CSocket::Receive(room, space, 0) : CAsyncSocket::Receive(room, space, 0);
  if (got > 0) {
    aheadEnd_ += static_cast<std::size_t>(got);
  }
  return got;
}

int CBlockingSocket::takeAhead(char* into, int count) {
  const int taken = std::min(count, static_cast<int>(aheadCount()));
  std::memcpy(into, ahead_.get() + aheadBegin_, static_cast<std::size_t>(taken));
  dropAhead(taken);
  return taken;
}

void CBlockingSocket::dropAhead(int count) {
  aheadBegin_ += static_cast<std::size_t>(count);
  if (aheadBegin_ >= aheadEnd_) {
    aheadBegin_ = 0;
    aheadEnd_ = 0;
  }
}

void CBlockingSocket::noteAhead() {
  if (aheadCount() != aheadNoted_) {
    aheadNoted_ = aheadCount();
    NoteReadAhead(aheadNoted_);
  }
}

int CBlockingSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
  if ((nFlags & MSG_OOB) != 0 || (aheadCount() == 0 && (nFlags != 0 || nBufLen >= kStraightReceive))) {
    return CSocket::Receive(lpBuf, nBufLen, nFlags);
  }
  if (nBufLen <= 0 || lpBuf == nullptr) {
    return CSocket::Receive(lpBuf, nBufLen, nFlags);  // its own answer for an empty or bad buffer
  }
  if (aheadCount() == 0) {
    if (const int got = readAhead(true); got <= 0) {
      return got;
    }
  }
  if ((nFlags & MSG_PEEK) != 0) {
    const int count = std::min(nBufLen, static_cast<int>(aheadCount()));
    std::memcpy(lpBuf, ahead_.get() + aheadBegin_, static_cast<std::size_t>(count));
    return count;
  }
  return takeAhead(static_cast<char*>(lpBuf), nBufLen);
}

bool CBlockingSocket::NextPacketHere() {
  if (wholeAhead()) {
    return true;
  }
  if (m_hSocket == INVALID_SOCKET) {
    return false;
  }
  // What has come since: one receive that never waits, kept for the fetch.
  if (aheadCount() < kReadAheadBytes) {
    (void)readAhead(false);
    noteAhead();
    if (wholeAhead()) {
      return true;
    }
  }
  // A packet larger than the buffer is whole when the rest of it waits on the socket.
  const auto whole = aheadPacketBytes();
  DWORD unread = 0;
  if (!whole || *whole <= static_cast<std::int64_t>(kReadAheadBytes) || !IOCtl(FIONREAD, &unread)) {
    return false;
  }
  return static_cast<std::int64_t>(aheadCount()) + unread >= *whole;
}
