/*
 * Sets and reads the TCP options that decide how long a silent peer is tolerated, and asks the
 * kernel for signs of that peer. Nothing is kept between calls: the socket itself holds the
 * settings. Setters return false for a refused option, and the optional results are empty when the
 * kernel gives no answer.
 */
#include "platform/net/ConnectionHealth.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {

namespace {

int descriptorOf(SOCKET socket) { return static_cast<int>(socket); }

bool setInt(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

std::optional<int> intOf(int fd, int level, int name) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, level, name, &value, &length) != 0) return std::nullopt;
  return value;
}

}  // namespace

bool setKeepAlive(SOCKET socket, const KeepAlive& settings) {
  const int fd = descriptorOf(socket);
  const auto whole = [](std::chrono::seconds s) { return static_cast<int>(s.count()); };
  // Keep-alive probes are not sent while data is unacknowledged, so TCP_USER_TIMEOUT puts the same
  // limit on that case, in milliseconds: idle 60 s and 5 probes 10 s apart give 60 + 50 = 110 s,
  // set as 110000.
  const auto unacknowledged =
      std::chrono::duration_cast<std::chrono::milliseconds>(settings.idle + settings.interval * settings.probes);
  // The chain stops at the first refused option and undoes nothing, so false can leave keep-alive
  // on with only some values set.
  return setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1) && setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, whole(settings.idle)) &&
         setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, whole(settings.interval)) &&
         setInt(fd, IPPROTO_TCP, TCP_KEEPCNT, settings.probes) &&
         setInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(unacknowledged.count()));
}

std::optional<KeepAlive> keepAliveOf(SOCKET socket) {
  const int fd = descriptorOf(socket);
  const auto on = intOf(fd, SOL_SOCKET, SO_KEEPALIVE);
  const auto idle = intOf(fd, IPPROTO_TCP, TCP_KEEPIDLE);
  const auto interval = intOf(fd, IPPROTO_TCP, TCP_KEEPINTVL);
  const auto probes = intOf(fd, IPPROTO_TCP, TCP_KEEPCNT);
  if (!on || *on == 0 || !idle || !interval || !probes) return std::nullopt;
  return KeepAlive{std::chrono::seconds(*idle), std::chrono::seconds(*interval), *probes};
}

bool setConnectRetries(SOCKET socket, int synRetries) {
  return setInt(descriptorOf(socket), IPPROTO_TCP, TCP_SYNCNT, synRetries);
}

std::optional<int> connectRetriesOf(SOCKET socket) { return intOf(descriptorOf(socket), IPPROTO_TCP, TCP_SYNCNT); }

std::optional<std::chrono::milliseconds> unacknowledgedLimitOf(SOCKET socket) {
  const auto limit = intOf(descriptorOf(socket), IPPROTO_TCP, TCP_USER_TIMEOUT);
  if (!limit) return std::nullopt;
  return std::chrono::milliseconds(*limit);
}

std::optional<std::chrono::milliseconds> sincePeerLastSent(SOCKET socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  // The kernel may fill in less of tcp_info than the struct holds, so the returned length must
  // reach past the field before it is used.
  if (::getsockopt(descriptorOf(socket), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      length < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(info.tcpi_last_data_recv);
}

bool peerHasFinished(SOCKET socket) {
  const int fd = descriptorOf(socket);
  pollfd entry{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) != 1) return false;
  if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return false;
  int unread = 0;
  // The peer's end of stream can be known while its last bytes still wait here, so the answer
  // stays false until they are read.
  return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
}

}  // namespace platform
