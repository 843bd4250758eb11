#pragma once

// The process's one socket poller: a thread that waits in epoll for every socket
// that has something to report and posts the notifications to the socket window of
// the thread that owns the socket. It starts with the first socket and is joined
// when the process ends.
//
// Any thread may call these; none of them blocks beyond the poller's mutex, and no
// notification is delivered inside them (they only post).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WinTypes.h"
#include "platform/posix/net/SocketLink.h"
#include "platform/sync/UniqueFd.h"

namespace platform {

class SocketPoller {
 public:
  static SocketPoller& instance();

  SocketPoller(const SocketPoller&) = delete;
  SocketPoller& operator=(const SocketPoller&) = delete;
  ~SocketPoller();

  // A new link for a descriptor, notified through `window`; not watched until its
  // phase gives it something to report.
  [[nodiscard]] std::shared_ptr<SocketLink> add(int fd, CAsyncSocket* object, HWND window, long mask);
  // Stops watching the link and forgets it; queued notifications of it are dropped
  // when they come up. The caller closes the descriptor afterwards.
  void remove(SocketLink& link);
  [[nodiscard]] std::shared_ptr<SocketLink> find(std::uint64_t id);
  [[nodiscard]] std::shared_ptr<SocketLink> findByDescriptor(int fd);

  std::mutex& mutex() { return mutex_; }
  // Brings the kernel's interest in line with the link after a change. Mutex held.
  void refreshLocked(SocketLink& link);

 private:
  SocketPoller();
  void run();
  void handle(std::uint64_t id, std::uint32_t events);

  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<SocketLink>> links_;
  std::map<int, std::uint64_t> byDescriptor_;
  std::uint64_t nextId_ = 1;
  UniqueFd epoll_;
  UniqueFd stop_;
  std::thread thread_;
};

}  // namespace platform
