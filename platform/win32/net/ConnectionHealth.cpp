#include "platform/net/ConnectionHealth.h"

#include <mstcpip.h>

// Of a connection's health, Winsock as this build's headers declare it offers the
// keep-alive probes' timing (SIO_KEEPALIVE_VALS) and nothing to read back. The
// bounds on a dead link are refused: a connection on Windows keeps the system's own.

namespace platform {

bool setKeepAlive(SOCKET socket, const KeepAlive& settings) {
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(std::chrono::milliseconds(settings.idle).count());
  values.keepaliveinterval = static_cast<ULONG>(std::chrono::milliseconds(settings.interval).count());
  DWORD returned = 0;
  return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) == 0;
}

std::optional<KeepAlive> keepAliveOf(SOCKET) { return std::nullopt; }

bool setConnectRetries(SOCKET, int) { return false; }

bool setUnacknowledgedLimit(SOCKET, std::chrono::milliseconds) { return false; }

std::optional<int> connectRetriesOf(SOCKET) { return std::nullopt; }

std::optional<std::chrono::milliseconds> unacknowledgedLimitOf(SOCKET) { return std::nullopt; }

std::optional<std::chrono::milliseconds> sincePeerLastSent(SOCKET) { return std::nullopt; }

bool peerHasFinished(SOCKET socket) {
  // A read that would not wait, looking without taking: 0 is the peer's end.
  u_long waiting = 0;
  if (ioctlsocket(socket, FIONREAD, &waiting) != 0 || waiting > 0) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval now{0, 0};
  if (select(0, &readable, nullptr, nullptr, &now) != 1) return false;
  // Readable with nothing to read: the peer's end (0), or a connection broken.
  char byte = 0;
  return recv(socket, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace platform
