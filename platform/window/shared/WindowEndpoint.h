#pragma once

// The serving side of a process's message endpoint: one thread that accepts
// connections on the endpoint's socket and hands each request to the window it
// names, on that window's own thread.
//
// A send is queued to the window's thread as a cross-thread sent message, so it is
// handled inside that thread's GetMessage, PeekMessage, SendMessage and pumping
// waits; the endpoint thread never blocks on it and writes the result back when it
// comes. A post is queued like any PostMessageA. Only connections from processes of
// the same user are served; requests are fixed-size packets, anything else is
// dropped. A connection whose request does not come is closed when the limit of
// open connections is reached.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/sync/UniqueFd.h"

namespace platform {

class WindowEndpoint {
 public:
  static constexpr std::size_t kMaxConnections = 64;

  // Listens on folder/name and starts the serving thread; null when it cannot listen.
  [[nodiscard]] static std::unique_ptr<WindowEndpoint> start(const std::string& folder, const std::string& name);

  WindowEndpoint(const WindowEndpoint&) = delete;
  WindowEndpoint& operator=(const WindowEndpoint&) = delete;
  // Stops at once: answers that have come are still written, connections still
  // waiting are closed (their senders get 0), the socket file goes; joins the thread.
  // Any thread except the endpoint's own.
  ~WindowEndpoint();

  [[nodiscard]] const std::string& name() const { return name_; }

  // Stops taking connections (the socket file goes at once) and lets the thread end
  // once every request taken has been answered. Never blocks; any thread, also from
  // inside a window procedure that is answering one of those requests.
  void retire();
  // True once a retired endpoint's thread has returned (joining it is then instant).
  [[nodiscard]] bool finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  struct Token {};  // only start() makes endpoints

 public:
  WindowEndpoint(Token, std::string folder, std::string name, UniqueFd listener, UniqueFd control);

 private:
  void run();
  void wakeThread() const;
  void removeSocketFile();

  const std::string folder_;
  const std::string name_;
  UniqueFd listener_;  // used by the thread alone once it runs
  UniqueFd control_;   // eventfd that wakes the thread for the two requests below
  std::atomic<bool> retireRequested_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> socketFileRemoved_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace platform
