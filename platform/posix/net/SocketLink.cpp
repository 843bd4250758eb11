#include "platform/posix/net/SocketLink.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/posix/net/SocketErrors.h"
#include "platform/net/Winsock.h"

namespace platform {

namespace {

constexpr std::uint32_t kLasting = EPOLLERR | EPOLLHUP | EPOLLRDHUP;

int unreadBytes(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// Whether anything of the stream waits to be handled: read ahead, or still on the socket.
bool anythingUnread(const SocketLink& link) { return link.aheadBytes > 0 || unreadBytes(link.fd) > 0; }

int pendingSocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return 0;
  }
  return wsaErrorFromErrno(error);
}

bool pollsReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// A kind that was asked for, is armed and is not already waiting in a queue.
bool mayPost(const SocketLink& link, long kind) {
  return (link.mask & kind) != 0 && (link.armed & kind) != 0 && (link.queued & kind) == 0;
}

bool readMayPost(const SocketLink& link) {
  return !link.closeReported && link.readHolds == 0 && mayPost(link, FD_READ);
}

// The close can be told now: nothing of the stream is waiting to be read first, or
// the owner never reads through notifications.
bool closeWatched(const SocketLink& link) {
  return !link.closeReported && link.readHolds == 0 && (readMayPost(link) || (link.mask & FD_READ) == 0);
}

class Collector {
 public:
  explicit Collector(SocketLink& link) : link_(link) {}

  void post(long kind, int error) {
    link_.armed &= ~kind;
    link_.queued |= kind;
    outcome_.notifications[outcome_.count++] = {kind, error};
  }
  [[nodiscard]] ReadinessOutcome finish(std::uint32_t events) {
    outcome_.holdDisabled = outcome_.count == 0 && (events & kLasting) != 0;
    return outcome_;
  }

 private:
  SocketLink& link_;
  ReadinessOutcome outcome_;
};

void takeConnected(SocketLink& link, std::uint32_t events, Collector& out) {
  const bool hungUp = (events & kLasting) != 0;
  if ((events & (EPOLLIN | kLasting)) != 0) {
    const bool unread = anythingUnread(link);
    if (unread && readMayPost(link)) {
      out.post(FD_READ, 0);
    }
    // A close waits until the bytes before it have been read, so that the owner
    // sees every read notification before the close; a reader that never reads
    // has nothing to wait for.
    if (hungUp && !link.closeReported && link.readHolds == 0 && (!unread || (link.mask & FD_READ) == 0)) {
      link.closeReported = true;
      if ((events & EPOLLERR) != 0) {
        link.pendingError = pendingSocketError(link.fd);
      }
      if ((link.mask & FD_CLOSE) != 0) {
        out.post(FD_CLOSE, link.pendingError);
      }
    }
  }
  if ((events & EPOLLPRI) != 0 && mayPost(link, FD_OOB)) {
    out.post(FD_OOB, 0);
  }
  // An error or a hang-up makes a waiting writer try again and learn of it.
  if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0 && mayPost(link, FD_WRITE)) {
    out.post(FD_WRITE, 0);
  }
}

}  // namespace

int resolveConnect(SocketLink& link) {
  if (!link.connectResolved) {
    link.connectResolved = true;
    link.connectError = pendingSocketError(link.fd);
    link.armed &= ~FD_CONNECT;
    link.phase = link.connectError == 0 ? SocketPhase::Connected : SocketPhase::Finished;
    if (link.connectError != 0) {
      link.closeReported = true;  // a connection that never was is not closed
    }
  }
  return link.connectError;
}

ReadinessOutcome takeReadiness(SocketLink& link, std::uint32_t events) {
  Collector out(link);
  switch (link.phase) {
    case SocketPhase::Connecting: {
      if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) {
        break;
      }
      const int error = resolveConnect(link);
      if ((link.mask & FD_CONNECT) != 0 && !link.connectTaken) {
        out.post(FD_CONNECT, error);
      }
      if (error != 0) {
        return out.finish(0);
      }
      takeConnected(link, events, out);
      break;
    }
    case SocketPhase::Connected:
      takeConnected(link, events, out);
      break;
    case SocketPhase::Listening:
      if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0 && mayPost(link, FD_ACCEPT)) {
        out.post(FD_ACCEPT, 0);
      }
      break;
    case SocketPhase::Created:
    case SocketPhase::Finished:
      break;
  }
  return out.finish(events);
}

bool takeWaitingRead(SocketLink& link) {
  if (link.closed || link.phase != SocketPhase::Connected || !readMayPost(link) || !anythingUnread(link)) {
    return false;
  }
  link.armed &= ~FD_READ;
  link.queued |= FD_READ;
  return true;
}

std::uint32_t interestOf(const SocketLink& link) {
  if (link.closed) {
    return 0;
  }
  switch (link.phase) {
    case SocketPhase::Connecting:
      return EPOLLOUT;
    case SocketPhase::Listening:
      return mayPost(link, FD_ACCEPT) ? std::uint32_t{EPOLLIN} : 0U;
    case SocketPhase::Connected: {
      std::uint32_t wanted = 0;
      if (readMayPost(link)) {
        wanted |= EPOLLIN | EPOLLRDHUP;
      }
      if (closeWatched(link) && (link.mask & (FD_CLOSE | FD_READ)) != 0) {
        wanted |= EPOLLRDHUP;
      }
      // The kernel's wake-up for arriving bytes carries the urgent-data flag too, so
      // asking for urgent data while reads are not watched (a read notification is
      // waiting to be answered, or a blocking reader is at work) would wake the
      // poller for every segment with nothing to post. Urgent data that comes
      // meanwhile is reported as soon as reads are watched again.
      const bool readsWatched = readMayPost(link) || (link.mask & FD_READ) == 0;
      if (!link.closeReported && mayPost(link, FD_OOB) && readsWatched) {
        wanted |= EPOLLPRI;
      }
      if (mayPost(link, FD_WRITE)) {
        wanted |= EPOLLOUT;
      }
      return wanted;
    }
    case SocketPhase::Created:
    case SocketPhase::Finished:
      return 0;
  }
  return 0;
}

bool notificationStillHolds(const SocketLink& link, long kind) {
  if (link.closed) {
    return false;
  }
  switch (kind) {
    case FD_READ:
      return anythingUnread(link);
    case FD_ACCEPT:
      return pollsReadable(link.fd);
    case FD_CONNECT:
      return !link.connectTaken;
    default:
      return true;
  }
}

}  // namespace platform
