#pragma once

// What the process knows of one socket between its creation and its close, on
// Winsock: the thread window its notifications go to, the kinds asked for, and
// which of them may be delivered now. Winsock posts each kind once per readiness
// and again after the call that consumes it; the link holds the class library's
// rules on top (a close after the last read, a connect reported once, nothing
// after a failed connect), so that a notification posted twice is delivered once.
//
// Every field but `id` and `socket` is guarded by the table's mutex.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/net/Winsock.h"

class CAsyncSocket;

namespace platform {

struct SocketLink {
  SocketLink(std::uint64_t linkId, SOCKET handle) : id(linkId), socket(handle) {}

  const std::uint64_t id;
  const SOCKET socket;

  CAsyncSocket* object = nullptr;  // the notified object; null once closed
  HWND window = nullptr;           // the socket window of the thread that is notified
  long mask = 0;                   // the FD_* kinds asked for with AsyncSelect
  long armed = 0;                  // kinds that may be delivered when they come
  int readHolds = 0;               // blocking readers that answer read readiness themselves
  std::size_t aheadBytes = 0;      // read off the socket ahead of the reader, not yet handled
  bool connectResolved = false;    // the outcome of a connect has come
  int connectError = 0;            // that outcome, as a socket error
  bool connectTaken = false;       // a blocking connect consumed its own completion
  bool finished = false;           // a connect failed: nothing more to report
  bool closeSeen = false;          // the peer closed or the connection broke
  int closeError = 0;              // the error the close came with
  bool closeReported = false;      // the close has been delivered (or dropped, unasked)
};

class SocketTable {
 public:
  static SocketTable& instance();

  SocketTable(const SocketTable&) = delete;
  SocketTable& operator=(const SocketTable&) = delete;

  [[nodiscard]] std::shared_ptr<SocketLink> add(SOCKET socket, CAsyncSocket* object, HWND window, long mask);
  void remove(const SocketLink& link);
  [[nodiscard]] std::shared_ptr<SocketLink> find(SOCKET socket);

  std::mutex& mutex() { return mutex_; }

 private:
  SocketTable() = default;

  std::mutex mutex_;
  std::map<SOCKET, std::shared_ptr<SocketLink>> links_;
  std::uint64_t nextId_ = 1;
};

// Starts Winsock 2.2 for the process, once; later calls return at once.
void startWinsock();

// Points the socket's notifications at a window; every kind is asked of Winsock,
// whatever the object asked for, so that a blocking call can wait for any of them.
bool registerNotifications(SOCKET socket, HWND window);

// Bytes that have come and wait to be read.
[[nodiscard]] std::size_t unreadBytes(SOCKET socket);

// Whether the socket is ready now for POLLIN (read, accept or the peer's close),
// POLLPRI (urgent data) or POLLOUT (write, or a connect's end either way). A socket
// that cannot be asked counts as ready: the call itself then reports why.
[[nodiscard]] bool socketReady(SOCKET socket, short pollEvents);

// When the peer's close has been seen and nothing is left to read (nor held by a
// blocking reader), posts it for delivery. Mutex held.
void offerClose(SocketLink& link);

}  // namespace platform
