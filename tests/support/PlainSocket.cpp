/*
 * Wraps one TCP descriptor on the loopback address and reports trouble as test failures rather
 * than exceptions. The factories create a socket and then bind, listen on or connect it; port()
 * gives a listener's number for connectTo(), and accept() yields the other end of that connection.
 * Sending and receiving take one deadline at the start, then alternate between pollUntil and
 * moving as many bytes as the kernel allows. A descriptor has one owner, and -1 stands for none.
 */
#include "tests/support/PlainSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int newSocket(int receiveBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ADD_FAILURE() << "socket failed: " << errno;
    return -1;
  }
  // The size is set before the caller listens or connects, so that accepted sockets inherit it; 0
  // keeps the system's default.
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  return fd;
}

// Polls for `events` until the deadline; false when time ran out.
bool pollUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out afresh on each turn, so a poll cut short by a signal does not
    // restart the wait. It is truncated to whole milliseconds: with 0.7 ms left the count is 0 and
    // the wait is over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    // A hang-up or error also ends the wait with true, though it was not asked for; a following
    // send or recv shows which it was.
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
}

Clock::time_point deadline(int milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }

}  // namespace

PlainSocket::PlainSocket(PlainSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PlainSocket& PlainSocket::operator=(PlainSocket&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak; the self-check keeps a
    // self-move from closing the one to be kept.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PlainSocket::~PlainSocket() { close(); }

void PlainSocket::close() {
  // The field becomes -1 along with the close, so a second call or the destructor does nothing.
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
}

PlainSocket PlainSocket::listenOnLoopback(int receiveBuffer) {
  PlainSocket socket(newSocket(receiveBuffer));
  // Port 0 lets the kernel pick a free port, which port() reads back.
  const sockaddr_in address = loopback(0);
  if (::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd_, 8) != 0) {
    ADD_FAILURE() << "cannot listen: " << errno;
  }
  return socket;
}

PlainSocket PlainSocket::connectTo(unsigned port, int receiveBuffer) {
  PlainSocket socket(newSocket(receiveBuffer));
  const sockaddr_in address = loopback(port);
  if (::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to port " << port << ": " << errno;
  }
  return socket;
}

unsigned PlainSocket::port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

PlainSocket PlainSocket::accept() const {
  if (!pollUntil(fd_, POLLIN, deadline(kPeerPatienceMs))) {
    ADD_FAILURE() << "no connection came in time";
    return PlainSocket();
  }
  // If accept4 fails, its -1 becomes a socket whose valid() is false.
  return PlainSocket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

void PlainSocket::sendAll(const void* bytes, std::size_t count) const {
  const auto* at = static_cast<const char*>(bytes);
  const auto until = deadline(kPeerPatienceMs);
  while (count > 0) {
    if (!pollUntil(fd_, POLLOUT, until)) {
      ADD_FAILURE() << "the peer did not take the bytes in time";
      return;
    }
    // MSG_NOSIGNAL makes writing to a closed connection an EPIPE error instead of a SIGPIPE, which
    // by default ends the process. A send may take only part: if 60 of 100 bytes go, the next turn
    // offers the other 40.
    const ssize_t sent = ::send(fd_, at, count, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "send failed: " << errno;
      return;
    }
    at += sent;
    count -= static_cast<std::size_t>(sent);
  }
}

std::string PlainSocket::receiveExactly(std::size_t count) const {
  std::string bytes;
  const auto until = deadline(kPeerPatienceMs);
  char buffer[65536];
  while (bytes.size() < count) {
    if (!pollUntil(fd_, POLLIN, until)) {
      ADD_FAILURE() << "only " << bytes.size() << " of " << count << " bytes came in time";
      return bytes;
    }
    // The cap leaves bytes beyond count in the socket for the next call. For 70000 bytes the first
    // read asks for 65536 and, if that is filled, the next for 4464.
    const std::size_t wanted = std::min(sizeof buffer, count - bytes.size());
    const ssize_t got = ::recv(fd_, buffer, wanted, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      // An early close or a receive error gives a short string without recording a failure, so the
      // caller has to check the length.
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::string PlainSocket::receiveUntilClosed() const {
  std::string bytes;
  const auto until = deadline(kPeerPatienceMs);
  char buffer[65536];
  for (;;) {
    if (!pollUntil(fd_, POLLIN, until)) {
      ADD_FAILURE() << "the connection was not closed in time";
      return bytes;
    }
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // A receive error ends the text just as an orderly close does.
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool PlainSocket::waitReadable(int milliseconds) const { return pollUntil(fd_, POLLIN, deadline(milliseconds)); }

// The peer reads the end of the stream while this side can still receive.
void PlainSocket::shutdownWrite() const { ::shutdown(fd_, SHUT_WR); }

PlainSocket PlainSocket::boundOnly() {
  PlainSocket socket(newSocket(0));
  const sockaddr_in address = loopback(0);
  if (::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot bind: " << errno;
  }
  return socket;
}

}  // namespace testsupport
