/*
 * Carries messages to a window of another process, with a new connection for each message. A send
 * writes one request, then waits on the calling thread's queue until the reply arrives, the
 * deadline passes or the wait ends otherwise; a post writes its request and returns. Both first
 * refuse messages that cannot cross processes. The folder and the publication are fixed at
 * construction, so calls share no changing state.
 */
#include "platform/window/shared/RemoteWindowProxy.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/window/shared/EndpointSocket.h"
#include "platform/window/Pump.h"

namespace platform {
namespace {

// Widens the parameters to the packet's fixed 64-bit fields: wParam without sign, lParam with it,
// so an lParam of -1 stays -1.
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
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    const ssize_t put = ::send(fd, &request, sizeof request, MSG_NOSIGNAL);
    if (put == static_cast<ssize_t>(sizeof request)) return true;
    if (put < 0 && errno == EINTR) continue;
    return false;
  }
}

// The answer on the connection; 0 when the other end closed without one.
LRESULT readReply(int fd) {
  EndpointReply reply;
  // The spare byte makes an oversized packet show up as a wrong length instead of being cut to a
  // valid one.
  char buffer[sizeof reply + 1];
  ssize_t got = 0;
  do {
    // Does not block: the caller comes here once the wait has reported the connection ready.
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
  // No deadline is given, and the outcome can be ignored because sendUntil leaves 0 in `result`
  // unless a valid reply came.
  sendUntil(message, wParam, lParam, std::nullopt, &result);
  return result;
}

SendEnd RemoteWindowProxy::sendUntil(UINT message, WPARAM wParam, LPARAM lParam, Deadline deadline, LRESULT* result) {
  *result = 0;
  // Checked before connecting, since a pointer would mean nothing in the owner's address space.
  if (!carriesAcrossProcesses(message)) return SendEnd::Unanswered;
  UniqueFd connection = connectTo(folder_, publication_.endpoint, false);
  if (!connection ||
      !sendRequest(connection.get(), requestFor(publication_, EndpointRequest::kSend, message, wParam, lParam))) {
    return SendEnd::Unanswered;  // the owner has gone
  }
  // The reply comes on the connection; messages sent to this thread meanwhile are
  // answered, posted ones stay queued.
  const pollfd reply{connection.get(), POLLIN, 0};
  QueueWaitOptions options;
  options.dispatch = Dispatch::SentOnly;
  options.descriptors = std::span<const pollfd>(&reply, 1);
  // Ready counts as Answered whatever readReply finds, so a connection closed without a reply
  // gives Answered with 0. On the other ends the connection closes on return and a later reply is
  // lost.
  switch (waitOnQueue(deadline, options).kind) {
    case QueueWaitEnd::Kind::Ready:
      *result = readReply(connection.get());
      return SendEnd::Answered;
    case QueueWaitEnd::Kind::Deadline:
      return SendEnd::TimedOut;
    default:
      return SendEnd::Unanswered;
  }
}

// True means the request was handed to the socket, not that the window exists or has received the
// message.
bool RemoteWindowProxy::post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!carriesAcrossProcesses(message)) return false;
  UniqueFd connection = connectTo(folder_, publication_.endpoint, true);
  return connection &&
         sendRequest(connection.get(), requestFor(publication_, EndpointRequest::kPost, message, wParam, lParam));
}

bool RemoteWindowProxy::alive() const {
  struct stat info {};
  // Both checks are needed: a running owner may have withdrawn this window, and a file may outlast
  // an owner that was killed.
  return publication_.owner.alive() && ::stat((folder_ + "/" + publication_.fileName()).c_str(), &info) == 0;
}

}  // namespace platform
