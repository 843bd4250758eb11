#pragma once

// The wait of a blocking socket call, the one seam between CSocket and a backend:
// the queue's one wait (platform/window/Pump.h) until the socket is ready for the
// call, the caller's stop condition holds, or WM_QUIT arrives. The POSIX backend
// polls the socket as an extra descriptor; the Windows backend waits for the
// socket's own notification, which it takes out of the stream.
//
// Runs on the thread of the call. Inside it, every message of the thread is
// dispatched as usual (window procedures, timers, sent messages, notifications of
// other sockets and of this one), except the notifications of this socket of the
// kinds the call consumes, which are taken out of the stream: the call itself
// answers that readiness.

#include <cstdint>
#include <functional>

#include "platform/WinTypes.h"
#include "platform/net/Winsock.h"

namespace platform {

enum class SocketWaitEnd { Ready, Stopped, Quit };

struct SocketWaitRequest {
  SOCKET socket;                // polled for `pollEvents`
  short pollEvents;             // POLLIN, POLLPRI or POLLOUT
  std::uint64_t linkId;         // the socket's link, for its own notifications
  long consumedKinds;           // FD_* kinds taken out of the stream
  std::function<bool()> stop;   // asked after every dispatched message and wake
};

// WM_QUIT is posted again for the thread's own loop and ends the wait.
[[nodiscard]] SocketWaitEnd waitForSocket(const SocketWaitRequest& request);

// Any thread: wakes the waits of that thread, so that they ask their stop
// condition again.
void wakeSocketWaits(DWORD threadId);

}  // namespace platform
