/*
 * Runs one epoll loop on its own thread and finds the link for each event through the id stored in
 * it, not through a descriptor or a pointer. A fired registration stays disabled until
 * refreshLocked enables it again, called from handle or from a thread that has changed the link.
 * The mutex guards both maps and the links' changing fields. The loop waits without it, so an
 * event may come up for a link that was just removed; handle finds no such id and drops it.
 */
#include "platform/posix/net/SocketPoller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "platform/posix/net/SocketWindow.h"
#include "platform/net/Winsock.h"
#include "platform/window/WindowTable.h"

namespace platform {

namespace {

constexpr std::uint64_t kStopToken = 0;  // link ids start at 1

}  // namespace

SocketPoller& SocketPoller::instance() {
  static SocketPoller poller;
  return poller;
}

SocketPoller::SocketPoller() {
  // The window table must outlive the poller, which posts into it until joined:
  // made first, it is destroyed last.
  (void)WindowTable::instance();
  epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
  stop_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!epoll_ || !stop_) {
    throw std::runtime_error("the socket poller cannot be made");
  }
  epoll_event stopEvent{};
  stopEvent.events = EPOLLIN;
  stopEvent.data.u64 = kStopToken;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, stop_.get(), &stopEvent);
  // Started last, because run uses both descriptors at once.
  thread_ = std::thread([this] { run(); });
}

// The write makes the stop descriptor readable, which ends an endless epoll_wait. The join comes
// before the members are destroyed, as the thread still uses the descriptors and the maps until
// then.
SocketPoller::~SocketPoller() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

std::shared_ptr<SocketLink> SocketPoller::add(int fd, CAsyncSocket* object, HWND window, long mask) {
  std::lock_guard lock(mutex_);
  auto link = std::make_shared<SocketLink>(nextId_++, fd);
  link->object = object;
  link->window = window;
  link->mask = mask;
  link->armed = FD_ALL_EVENTS;
  links_[link->id] = link;
  byDescriptor_[fd] = link->id;
  return link;
}

void SocketPoller::remove(SocketLink& link) {
  std::lock_guard lock(mutex_);
  if (link.inEpoll) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, link.fd, nullptr);
    link.inEpoll = false;
  }
  link.closed = true;
  link.object = nullptr;
  links_.erase(link.id);
  // The system may already have given the descriptor's number to a newer link, whose entry must
  // stay; only an entry that still names this link is erased.
  if (auto it = byDescriptor_.find(link.fd); it != byDescriptor_.end() && it->second == link.id) {
    byDescriptor_.erase(it);
  }
}

// The shared pointer keeps the link alive after a remove, so a caller has to take the mutex and
// look at closed again before it relies on the link.
std::shared_ptr<SocketLink> SocketPoller::find(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = links_.find(id);
  return it == links_.end() ? nullptr : it->second;
}

std::shared_ptr<SocketLink> SocketPoller::findByDescriptor(int fd) {
  std::lock_guard lock(mutex_);
  auto it = byDescriptor_.find(fd);
  if (it == byDescriptor_.end()) {
    return nullptr;
  }
  auto link = links_.find(it->second);
  return link == links_.end() ? nullptr : link->second;
}

void SocketPoller::refreshLocked(SocketLink& link) {
  if (link.closed) {
    return;
  }
  const std::uint32_t wanted = interestOf(link);
  if (wanted == 0) {
    // Left as it is: a one-shot registration that fires once more finds nothing to
    // post and is not enabled again.
    return;
  }
  // The kernel already waits for just these events, so the system call is spared.
  if (link.enabled && link.inEpoll && wanted == link.interest) {
    return;
  }
  epoll_event event{};
  event.events = wanted | EPOLLONESHOT;
  event.data.u64 = link.id;
  // A one-shot registration that has fired is still in the epoll set: it is modified to enable it
  // again, as adding it twice would fail with EEXIST.
  const int op = link.inEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (::epoll_ctl(epoll_.get(), op, link.fd, &event) == 0) {
    link.inEpoll = true;
    link.enabled = true;
    link.interest = wanted;
  }
}

void SocketPoller::run() {
  std::array<epoll_event, 64> events{};
  for (;;) {
    const int count = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), -1);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    for (int i = 0; i < count; ++i) {
      if (events[i].data.u64 == kStopToken) {
        return;
      }
      handle(events[i].data.u64, events[i].events);
    }
  }
}

void SocketPoller::handle(std::uint64_t id, std::uint32_t events) {
  std::lock_guard lock(mutex_);
  auto it = links_.find(id);
  if (it == links_.end() || it->second->closed) {
    return;
  }
  SocketLink& link = *it->second;
  // Cleared before refreshLocked, which would otherwise take the registration for a live one and
  // return without enabling it.
  link.enabled = false;  // the one-shot registration has fired
  const ReadinessOutcome outcome = takeReadiness(link, events);
  for (std::size_t i = 0; i < outcome.count; ++i) {
    const SocketNotification& note = outcome.notifications[i];
    if (!postSocketNotification(link.window, link.id, note.kind, note.error)) {
      link.queued &= ~note.kind;  // nobody is left to take it
    }
  }
  if (!outcome.holdDisabled) {
    refreshLocked(link);
  }
}

}  // namespace platform
