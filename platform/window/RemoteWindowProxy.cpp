/*
 * Carries messages to a window of another process, opening a new connection to its published
 * endpoint for each one. A send then polls that connection together with the calling thread's own
 * wake descriptor until a reply, a hang-up or the deadline; a post is finished once its request is
 * written. Folder and publication are fixed at construction.
 */
#include "platform/window/RemoteWindowProxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/window/EndpointSocket.h"
#include "platform/window/MessageQueue.h"

namespace platform {
namespace {

EndpointRequest requestFor(const Publication& publication, EndpointRequest::Kind kind, UINT message, WPARAM wParam,
                           LPARAM lParam) {
  EndpointRequest request;
  request.kind = kind;
  request.window = publication.window;
  request.message = message;
  request.wParam = static_cast<std::uint64_t>(wParam);
  request.lParam = static_cast<std::int64_t>(lParam);
  return request;
}

bool sendRequest(int fd, const EndpointRequest& request) {
  for (;;) {
    // One call must take the whole request: a shorter count is a failure and is not resumed.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    const ssize_t put = ::send(fd, &request, sizeof request, MSG_NOSIGNAL);
    if (put == static_cast<ssize_t>(sizeof request)) return true;
    if (put < 0 && errno == EINTR) continue;
    return false;
  }
}

// The answer on the connection; 0 when the other end closed without one.
LRESULT readReply(int fd) {
  EndpointReply reply;
  // One byte larger than a reply, so an overlong answer gives a different count and is rejected
  // rather than cut to fit.
  char buffer[sizeof reply + 1];
  ssize_t got = 0;
  do {
    got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof reply)) return 0;
  std::memcpy(&reply, buffer, sizeof reply);
  return reply.magic == EndpointRequest::kMagic ? static_cast<LRESULT>(reply.result) : 0;
}

}  // namespace

RemoteWindowProxy::RemoteWindowProxy(std::string folder, Publication publication)
    : folder_(std::move(folder)), publication_(std::move(publication)) {}

LRESULT RemoteWindowProxy::send(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  return sendUntil(message, wParam, lParam, std::nullopt, &result) ? result : 0;
}

bool RemoteWindowProxy::sendUntil(UINT message, WPARAM wParam, LPARAM lParam,
                                  std::optional<std::chrono::steady_clock::time_point> deadline, LRESULT* result) {
  *result = 0;
  if (!carriesAcrossProcesses(message)) return true;
  UniqueFd connection = connectTo(folder_, publication_.endpoint, false);
  if (!connection ||
      !sendRequest(connection.get(), requestFor(publication_, EndpointRequest::kSend, message, wParam, lParam))) {
    return true;  // the owner has gone: answered with 0
  }
  const auto self = MessageQueue::current();
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      // Rounded up: 0.4 ms left becomes 1, not 0, which would report a timeout before the
      // deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeoutMs = left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
    }
    pollfd fds[2] = {{connection.get(), POLLIN, 0}, {self->wakeFd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    // Any event ends the wait, a hang-up without data included, so an owner that exits cannot
    // leave the sender blocked; readReply then yields 0.
    if (fds[0].revents != 0) {
      *result = readReply(connection.get());
      return true;
    }
    if (fds[1].revents != 0) {
      // Drained before handling, so a wake that arrives meanwhile makes the next poll return at
      // once.
      std::uint64_t value = 0;
      [[maybe_unused]] const auto got = ::read(self->wakeFd(), &value, sizeof value);
      // Posted messages stay queued (the thread's waits look again after draining).
      self->handleSentMessages();
    }
  }
}

bool RemoteWindowProxy::post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!carriesAcrossProcesses(message)) return false;
  UniqueFd connection = connectTo(folder_, publication_.endpoint, true);
  return connection &&
         sendRequest(connection.get(), requestFor(publication_, EndpointRequest::kPost, message, wParam, lParam));
}

bool RemoteWindowProxy::alive() const {
  // Either half can fail alone: a crashed owner may leave its file behind, and a running one may
  // withdraw the window.
  struct stat info {};
  return publication_.owner.alive() && ::stat((folder_ + "/" + publication_.fileName()).c_str(), &info) == 0;
}

}  // namespace platform
