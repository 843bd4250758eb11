#pragma once

// What the process knows of one socket between its creation and its close: the
// owning thread's socket window, the notification kinds asked for, which of them
// may be posted now, and the phase of the connection. The poller turns the
// socket's readiness into notifications through takeReadiness, the one place where
// the policy for errors and hang-ups is written.
//
// Every field but `id` and `fd` is guarded by the poller's mutex.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

class CAsyncSocket;

namespace platform {

enum class SocketPhase {
  Created,     // made and bound; nothing to watch yet
  Listening,   // accept notifications
  Connecting,  // a connect is under way
  Connected,   // read, write, out-of-band and close notifications
  Finished,    // a connect failed: nothing more to report
};

struct SocketLink {
  SocketLink(std::uint64_t linkId, int descriptor) : id(linkId), fd(descriptor) {}

  const std::uint64_t id;  // never reused, unlike descriptors
  const int fd;

  CAsyncSocket* object = nullptr;  // the notified object; null once closed
  HWND window = nullptr;           // the socket window of the thread that is notified
  long mask = 0;                   // the FD_* kinds asked for with AsyncSelect
  long armed = 0;                  // kinds that may be posted when ready
  long queued = 0;                 // kinds posted and not yet taken from the queue
  int readHolds = 0;               // blocking readers that answer read readiness themselves
  SocketPhase phase = SocketPhase::Created;
  bool closeReported = false;      // the close has been seen (and posted when asked for)
  bool connectResolved = false;    // the outcome of the connect has been read
  int connectError = 0;            // that outcome, as a socket error
  bool connectTaken = false;       // a blocking connect consumed its own completion
  bool closed = false;             // the descriptor is gone
  // An error the poller read off the socket (reading it clears it there), kept for
  // the next receive, which would otherwise only see the end of the stream.
  int pendingError = 0;
  // Bytes the owner has taken off the socket ahead of its reader (a read-ahead
  // buffer) and not yet handled: they count as unread for read notifications and
  // for the close, which comes only after them.
  std::size_t aheadBytes = 0;

  // The registration with the poller: one-shot interest, enabled again after each
  // round that leaves something to wait for.
  bool inEpoll = false;
  bool enabled = false;
  std::uint32_t interest = 0;
};

struct SocketNotification {
  long kind;
  int error;
};

struct ReadinessOutcome {
  std::array<SocketNotification, 6> notifications{};
  std::size_t count = 0;
  // Nothing was posted for a condition that lasts (a hang-up or an error): the
  // registration stays disabled until a call on the socket arms a kind again, so
  // a lasting condition cannot wake the poller over and over.
  bool holdDisabled = false;
};

// Turns the epoll events of one round into the notifications to post, updating
// the link (kinds disarmed and queued, phase, close seen). Called with the
// poller's mutex held; it may ask the descriptor for its pending bytes and error.
[[nodiscard]] ReadinessOutcome takeReadiness(SocketLink& link, std::uint32_t events);

// When a read notification may be posted now and bytes are already waiting, marks
// it posted (disarmed and queued) and returns true: the caller posts it, sparing the
// poller a round for readiness that is already known. Mutex held.
[[nodiscard]] bool takeWaitingRead(SocketLink& link);

// The epoll events the link waits for now (0: nothing).
[[nodiscard]] std::uint32_t interestOf(const SocketLink& link);

// Reads the outcome of a connect once; later calls give the same outcome. Moves the
// link to Connected or Finished. Mutex held.
int resolveConnect(SocketLink& link);

// Whether a notification taken from the queue still stands for something the socket
// has: a read needs unread bytes, an accept a waiting connection, a connect one that
// no blocking call consumed. Stale notifications are dropped. Mutex held.
[[nodiscard]] bool notificationStillHolds(const SocketLink& link, long kind);

}  // namespace platform
