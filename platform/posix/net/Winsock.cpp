/*
 * Keeps socket errors in the thread's last error and starts listening on sockets the poller knows.
 */
#include "platform/net/Winsock.h"

#include <sys/socket.h>

#include <cerrno>
#include <mutex>

#include "platform/posix/net/SocketErrors.h"
#include "platform/posix/net/SocketPoller.h"
#include "platform/sync/LastError.h"

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

int listen(SOCKET socket, int backlog) {
  auto& poller = platform::SocketPoller::instance();
  const int fd = socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
  auto link = fd < 0 ? nullptr : poller.findByDescriptor(fd);
  if (!link) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  if (::listen(fd, backlog) != 0) {
    platform::setSocketErrorFromErrno(errno);
    return SOCKET_ERROR;
  }
  // Taken only now, since findByDescriptor locks the same mutex. The phase changes after the
  // system call has succeeded, so a socket that failed to listen keeps its old phase.
  std::lock_guard lock(poller.mutex());
  link->phase = platform::SocketPhase::Listening;
  poller.refreshLocked(*link);
  return 0;
}
