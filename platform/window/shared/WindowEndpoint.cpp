/*
 * Serves requests from other processes on one thread that polls its sockets, a control eventfd and
 * its own message queue. An accepted connection brings one request: a post is queued and the
 * connection closed, while a send goes to the window's thread as a SentMessage and the connection
 * stays open until the result is back. The connection list belongs to the thread alone. Other
 * threads reach it through atomic flags, set before the eventfd is written so that the woken
 * thread sees them.
 */
#include "platform/window/shared/WindowEndpoint.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTable.h"
#include "platform/window/shared/EndpointSocket.h"

namespace platform {
namespace {

// Passes from waiting for a request (`sent` null) to waiting for an answer (`sent` set) to closed.
// Closing only marks the entry; it is erased later, so that indexes into the list stay valid while
// requests are handled.
struct Connection {
  UniqueFd fd;
  std::shared_ptr<SentMessage> sent;  // set once its send is on its way to the window
  bool closed = false;
};

// Reading an eventfd resets its counter, so several wakes collapse into one pass of the loop.
void drain(int eventFd) {
  std::uint64_t value = 0;
  [[maybe_unused]] const auto got = ::read(eventFd, &value, sizeof value);
}

// Ends the connection as well, since a connection carries a single request. MSG_DONTWAIT keeps a
// slow sender from holding up the others.
void reply(Connection& connection, LRESULT result) {
  EndpointReply answer;
  answer.result = static_cast<std::int64_t>(result);
  // The sender may have gone meanwhile; then nobody wants the answer.
  [[maybe_unused]] const auto put = ::send(connection.fd.get(), &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
  connection.closed = true;
}

// The window a request may be handed to: one of this process, not a proxy.
std::shared_ptr<MessageQueue> localQueueOf(HWND hwnd) {
  auto record = WindowTable::instance().find(hwnd);
  if (!record) return nullptr;
  // A record's fields are read under the table's mutex. The queue is held weakly, so the result is
  // also null when the window's thread has dropped it.
  const std::lock_guard lock(WindowTable::instance().mutex());
  return record->remote ? nullptr : record->queue.lock();
}

// Queues a send to the window's thread; false when it cannot get there.
bool startSend(Connection& connection, const EndpointRequest& request, const std::shared_ptr<MessageQueue>& self) {
  const auto hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(request.window));
  auto target = localQueueOf(hwnd);
  if (!target) return false;
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = request.message;
  sent->wParam = static_cast<WPARAM>(request.wParam);
  sent->lParam = static_cast<LPARAM>(request.lParam);
  // Names the endpoint thread's queue as the sender's, which is where run() waits for the answer
  // and whose mutex guards it.
  sent->sender = self;
  if (!target->send(sent)) return false;
  connection.sent = std::move(sent);
  return true;
}

void handleRequest(Connection& connection, const std::shared_ptr<MessageQueue>& self) {
  EndpointRequest request;
  char buffer[sizeof(EndpointRequest) + 1];
  const ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  // Nothing to read yet: the connection stays open and is polled again.
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // Covers a hang-up (0 bytes), other errors, and packets that are too short or too long; the
  // spare byte in the buffer exposes the long ones.
  if (got != static_cast<ssize_t>(sizeof request)) {
    connection.closed = true;
    return;
  }
  std::memcpy(&request, buffer, sizeof request);
  if (request.magic != EndpointRequest::kMagic || !carriesAcrossProcesses(request.message)) {
    // A sender is waiting for a reply and gets 0 at once; for other kinds closing is enough.
    if (request.kind == EndpointRequest::kSend) reply(connection, 0);
    connection.closed = true;
    return;
  }
  if (request.kind == EndpointRequest::kPost) {
    const auto hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(request.window));
    if (localQueueOf(hwnd)) {
      PostMessageA(hwnd, request.message, static_cast<WPARAM>(request.wParam), static_cast<LPARAM>(request.lParam));
    }
    connection.closed = true;
    return;
  }
  // On success the connection stays open with `sent` set, and writeAnswers finishes it. An unknown
  // kind or a window that cannot be reached is answered with 0.
  if (request.kind != EndpointRequest::kSend || !startSend(connection, request, self)) {
    reply(connection, 0);
  }
}

void writeAnswers(std::vector<Connection>& connections, MessageQueue& self) {
  for (auto& connection : connections) {
    if (!connection.sent || connection.closed) continue;
    LRESULT result = 0;
    {
      // The window's thread fills in `done` and `result`, so they are read under the lock; the
      // reply is written after it is released.
      const std::lock_guard lock(self.mutex());
      if (!connection.sent->done) continue;
      result = connection.sent->result;
    }
    reply(connection, result);
  }
  std::erase_if(connections, [](const Connection& c) { return c.closed; });
}

// Makes room for one more connection by closing the oldest that has not sent its
// request; false when every connection is waiting for an answer.
bool makeRoom(std::vector<Connection>& connections) {
  // Connections are kept in order of arrival, so the first one without a send is the oldest. With
  // 64 open and the first already sent to its window, the second is closed if it is still silent.
  if (connections.size() < WindowEndpoint::kMaxConnections) return true;
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    if (!it->sent) {
      connections.erase(it);
      return true;
    }
  }
  return false;
}

void acceptAll(int listener, std::vector<Connection>& connections) {
  for (;;) {
    // Takes connections until accept4 reports an error other than an interruption or an aborted
    // connection, so one wake serves the whole backlog.
    UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // A refused connection is closed when `fd` leaves scope, and its sender reads that as a result
    // of 0.
    if (peerUserId(fd.get()) != static_cast<long>(::geteuid()) || !makeRoom(connections)) continue;
    connections.push_back(Connection{std::move(fd), nullptr});
  }
}

}  // namespace

std::unique_ptr<WindowEndpoint> WindowEndpoint::start(const std::string& folder, const std::string& name) {
  UniqueFd listener = listenAt(folder, name);
  UniqueFd control(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!listener || !control) return nullptr;
  auto endpoint = std::make_unique<WindowEndpoint>(Token{}, folder, name, std::move(listener), std::move(control));
  // Started after construction, so run() sees complete members. The raw pointer stays valid
  // because the destructor joins the thread.
  endpoint->thread_ = std::thread([raw = endpoint.get()] { raw->run(); });
  return endpoint;
}

WindowEndpoint::WindowEndpoint(Token, std::string folder, std::string name, UniqueFd listener, UniqueFd control)
    : folder_(std::move(folder)), name_(std::move(name)), listener_(std::move(listener)), control_(std::move(control)) {}

WindowEndpoint::~WindowEndpoint() {
  stopRequested_.store(true, std::memory_order_release);
  wakeThread();
  if (thread_.joinable()) thread_.join();
  removeSocketFile();
}

void WindowEndpoint::retire() {
  // Removed first, so that no new sender can connect by name while the thread finishes the
  // requests it has.
  removeSocketFile();
  retireRequested_.store(true, std::memory_order_release);
  wakeThread();
}

void WindowEndpoint::wakeThread() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto put = ::write(control_.get(), &one, sizeof one);
}

void WindowEndpoint::removeSocketFile() {
  // The exchange lets just one caller unlink. Without it the destructor of a retired endpoint
  // could delete a newer file of the same name.
  if (!socketFileRemoved_.exchange(true)) ::unlink((folder_ + "/" + name_).c_str());
}

void WindowEndpoint::run() {
  const auto self = MessageQueue::current();
  std::vector<Connection> connections;
  std::vector<pollfd> fds;
  std::vector<std::size_t> polled;  // the connection behind each descriptor after the fixed ones
  for (;;) {
    // Comes before the stop check, so results that are already in still reach their senders.
    writeAnswers(connections, *self);
    if (stopRequested_.load(std::memory_order_acquire)) break;
    if (retireRequested_.load(std::memory_order_acquire) && listener_) {
      acceptAll(listener_.get(), connections);  // those already queued are served still
      listener_.reset();
    }
    // A retired endpoint ends here once its last connection is gone; until then the loop goes on
    // without a listener.
    if (!listener_ && connections.empty()) break;

    // A connection whose send is on its way is left out: its hang-up would be
    // reported over and over, and its answer comes through the queue's wake.
    fds.clear();
    polled.clear();
    fds.push_back({control_.get(), POLLIN, 0});
    fds.push_back({self->wakeFd(), POLLIN, 0});
    const bool listening = static_cast<bool>(listener_);
    if (listening) fds.push_back({listener_.get(), POLLIN, 0});
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (connections[i].sent) continue;
      polled.push_back(i);
      fds.push_back({connections[i].fd.get(), POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    // Drained before the flags and answers are looked at again, so a wake that comes after this
    // point makes the next poll return at once.
    drain(control_.get());
    drain(self->wakeFd());
    // The fixed descriptors come first. With a listener and connections 0 (already sent), 1 and 2,
    // `polled` is {1, 2}, and fds[3] belongs to connection 1.
    const std::size_t firstConnection = listening ? 3 : 2;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (fds[firstConnection + i].revents != 0) handleRequest(connections[polled[i]], self);
    }
    // Erasing waits until all polled indexes have been used, and accepting comes last because it
    // may also erase and append connections.
    std::erase_if(connections, [](const Connection& c) { return c.closed; });
    if (listening && (fds[2].revents & POLLIN) != 0) acceptAll(listener_.get(), connections);
  }
  // Closing the connections releases senders still waiting, who then get 0. finished_ is set last,
  // when little but the return is left for a join to wait for.
  connections.clear();
  listener_.reset();
  finished_.store(true, std::memory_order_release);
}

}  // namespace platform
