/*
 * Gives tests a TCP peer on the loopback interface, over either POSIX sockets or Winsock. The
 * helpers at the top hide the differences between the two, so the methods below are written once.
 * Listening, connecting and bound sockets come from newSocket(), and accept() wraps the descriptor
 * of an incoming connection. The sending and receiving loops poll against one deadline before they
 * touch the socket, and report a missed deadline as a test failure. The object owns its
 * descriptor, with -1 for none.
 */
#include "tests/support/PlainSocket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace testsupport {

namespace {

// The few calls that differ on Winsock. A socket handle is kept as an int there
// too: the system's handles are small numbers.
#if defined(_WIN32)
constexpr int kCloexec = 0;
constexpr int kNoSignal = 0;
constexpr int kShutWrite = SD_SEND;
int lastSocketError() { return WSAGetLastError(); }
bool interrupted() { return WSAGetLastError() == WSAEINTR; }
// Keeps the thread's error, which a test may be about to read.
void closeSocket(int fd) {
  const int error = WSAGetLastError();
  ::closesocket(static_cast<SOCKET>(fd));
  WSASetLastError(error);
}
int pollSockets(pollfd* entries, unsigned long count, int milliseconds) { return ::WSAPoll(entries, count, milliseconds); }
// INVALID_SOCKET is mapped to -1 so that the checks for a negative descriptor work here too.
int toFd(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }
int acceptSocket(int fd) { return toFd(::accept(static_cast<SOCKET>(fd), nullptr, nullptr)); }
void startSockets() {
  // The static initialiser runs WSAStartup once per process, at the first socket made.
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  (void)started;
}
#else
constexpr int kCloexec = SOCK_CLOEXEC;
// Without this flag, sending to a peer that has closed would raise SIGPIPE and by default end the
// test program; with it send() returns an error.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;
int lastSocketError() { return errno; }
bool interrupted() { return errno == EINTR; }
void closeSocket(int fd) { ::close(fd); }
int pollSockets(pollfd* entries, nfds_t count, int milliseconds) { return ::poll(entries, count, milliseconds); }
int toFd(int fd) { return fd; }
// An accepted socket does not inherit close-on-exec from the listener on Linux, so it is asked for
// again.
int acceptSocket(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
void startSockets() {}
#endif

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int newSocket(int receiveBuffer) {
  startSockets();
  const int fd = toFd(::socket(AF_INET, SOCK_STREAM | kCloexec, 0));
  if (fd < 0) {
    ADD_FAILURE() << "socket failed: " << lastSocketError();
    return -1;
  }
  // Set before listen() or connect(), because the window scale offered to the peer is settled
  // during the handshake.
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
  }
  return fd;
}

// Polls for `events` until the deadline; false when time ran out.
bool pollUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew in each round, so interruptions do not extend the wait. It
    // is rounded down to whole milliseconds: with 0.6 ms left the result is 0 and the wait ends
    // without polling.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd entry{};
    entry.fd = fd;
    entry.events = events;
    const int ready = pollSockets(&entry, 1, static_cast<int>(left));
    // A hang-up or a socket error also counts as ready; the caller's next send or receive then
    // finds out which it was.
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && !interrupted()) {
      return false;
    }
  }
}

Clock::time_point deadline(int milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }

}  // namespace

PlainSocket::PlainSocket(PlainSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PlainSocket& PlainSocket::operator=(PlainSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PlainSocket::~PlainSocket() { close(); }

void PlainSocket::close() {
  if (fd_ >= 0) {
    // fd_ becomes -1 before the descriptor is closed, so a second close(), or the destructor after
    // it, does nothing.
    closeSocket(std::exchange(fd_, -1));
  }
}

PlainSocket PlainSocket::listenOnLoopback(int receiveBuffer) {
  PlainSocket socket(newSocket(receiveBuffer));
  // Port 0 lets the system pick a free port, which port() then reads back.
  const sockaddr_in address = loopback(0);
  if (::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd_, 8) != 0) {
    ADD_FAILURE() << "cannot listen: " << lastSocketError();
  }
  return socket;
}

PlainSocket PlainSocket::connectTo(unsigned port, int receiveBuffer) {
  PlainSocket socket(newSocket(receiveBuffer));
  const sockaddr_in address = loopback(port);
  if (::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to port " << port << ": " << lastSocketError();
  }
  return socket;
}

unsigned PlainSocket::port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  // The port comes in network byte order. The address starts zeroed, so a failed getsockname()
  // gives 0.
  return ntohs(address.sin_port);
}

PlainSocket PlainSocket::accept() const {
  if (!pollUntil(fd_, POLLIN, deadline(kPeerPatienceMs))) {
    ADD_FAILURE() << "no connection came in time";
    return PlainSocket();
  }
  return PlainSocket(acceptSocket(fd_));
}

void PlainSocket::sendAll(const void* bytes, std::size_t count) const {
  const auto* at = static_cast<const char*>(bytes);
  // One deadline covers the whole transfer; it does not start again after a partial send.
  const auto until = deadline(kPeerPatienceMs);
  while (count > 0) {
    if (!pollUntil(fd_, POLLOUT, until)) {
      ADD_FAILURE() << "the peer did not take the bytes in time";
      return;
    }
    // The cap keeps the count within the int that Winsock takes. send() may accept fewer bytes
    // than offered, so the loop moves on by what it returned.
    const auto sent = ::send(fd_, at, static_cast<int>(std::min<std::size_t>(count, 1 << 30)), kNoSignal);
    if (sent < 0) {
      if (interrupted()) continue;
      ADD_FAILURE() << "send failed: " << lastSocketError();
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
    // Never asks for more than is still missing, so later bytes stay in the socket for the next
    // call. For 70000 bytes the first read takes at most 65536; if it gets them all, the next asks
    // for 4464.
    const std::size_t wanted = std::min(sizeof buffer, count - bytes.size());
    const auto got = ::recv(fd_, buffer, static_cast<int>(wanted), 0);
    // A close or a receive error returns the short string without failing the test, so callers
    // have to check the length.
    if (got <= 0) {
      if (got < 0 && interrupted()) continue;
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
    const auto got = ::recv(fd_, buffer, static_cast<int>(sizeof buffer), 0);
    if (got < 0 && interrupted()) continue;
    // A connection that is reset ends the reading just as an orderly close does, with what came
    // before it.
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string PlainSocket::receiveWaiting() const {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    pollfd entry{};
    entry.fd = fd_;
    entry.events = POLLIN;
    if (pollSockets(&entry, 1, 0) <= 0) break;
    const auto got = ::recv(fd_, buffer, static_cast<int>(sizeof buffer), 0);
    // A closed peer keeps the socket readable, so without this break the loop would spin forever.
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

bool PlainSocket::waitReadable(int milliseconds) const { return pollUntil(fd_, POLLIN, deadline(milliseconds)); }

// The peer reads the end of the stream, while this side can still receive its answer.
void PlainSocket::shutdownWrite() const { ::shutdown(fd_, kShutWrite); }

PlainSocket PlainSocket::boundOnly() {
  PlainSocket socket(newSocket(0));
  const sockaddr_in address = loopback(0);
  if (::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot bind: " << lastSocketError();
  }
  return socket;
}

}  // namespace testsupport
