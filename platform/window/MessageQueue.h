#pragma once

// One thread's message queue, the POSIX backend's: it stays here while code outside
// the window service uses it.
//
// The queue is created on the thread's first use and lives until the thread ends;
// other threads reach it through shared pointers held by the window table, so
// posting to (or sending to) a thread that has ended is refused instead of touching
// freed memory.

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

namespace platform {

// A message sent from another thread, waiting for its answer.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;      // guarded by the sender's queue mutex
  bool answered = false;  // done by the window's procedure, not by its thread ending
  std::shared_ptr<class MessageQueue> sender;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  std::chrono::milliseconds interval;
  std::chrono::steady_clock::time_point due;
  void (*proc)(HWND, UINT, UINT_PTR, DWORD);
};

struct MessageFilter {
  HWND hwnd = nullptr;  // null: any; (HWND)-1: thread messages only
  UINT min = 0;
  UINT max = 0;
  [[nodiscard]] bool matches(const MSG& msg) const;
  [[nodiscard]] bool matchesNumber(UINT message) const;
};

class MessageQueue : public std::enable_shared_from_this<MessageQueue> {
 public:
  explicit MessageQueue(DWORD threadId);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  ~MessageQueue();

  // The calling thread's queue, created on first use.
  static std::shared_ptr<MessageQueue> current();
  static std::shared_ptr<MessageQueue> ofThread(DWORD threadId);

  [[nodiscard]] DWORD threadId() const { return threadId_; }
  // Readable while the queue may hold something new; drained by the queue's wait
  // (platform/window/Pump.h), the only place that blocks on it.
  [[nodiscard]] int wakeFd() const { return wakeFd_; }

  // Any thread.
  bool post(const MSG& msg);
  bool send(std::shared_ptr<SentMessage> message);  // false when the thread has ended
  void postQuit(int exitCode);
  void wake() const;

  // Owning thread only.
  // Handles every message other threads have sent; returns whether it handled any.
  bool handleSentMessages();
  // Takes the next message for the filter: posted, quit, paint, timer. Sent messages
  // are handled first. Does not block.
  bool take(MSG* out, const MessageFilter& filter, bool remove);
  // Empties the wake-up descriptor; the queue's wait calls it before it looks again.
  void drainWake() const;
  // Whether anything is there to handle or take now: sent, posted, quit, paint, a due timer.
  [[nodiscard]] bool hasInput();
  // When the earliest timer falls due, if there is one.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> timerDue();
  // Answers 0 to every sent message still waiting; called when the thread ends.
  void shutDown();

  // Timers (owning thread of the window).
  UINT_PTR setTimer(HWND hwnd, UINT_PTR id, UINT elapse, void (*proc)(HWND, UINT, UINT_PTR, DWORD));
  bool killTimer(HWND hwnd, UINT_PTR id);
  void dropWindow(HWND hwnd);  // removes the window's posted messages and timers

  // Hands the sender its result (`answered`: the window's procedure produced it).
  void completeSent(SentMessage& message, LRESULT result, bool answered);

  std::mutex& mutex() { return mutex_; }

 private:
  std::optional<std::chrono::steady_clock::time_point> nextTimerDue();
  bool takeTimer(MSG* out, const MessageFilter& filter, bool remove);

  const DWORD threadId_;
  int wakeFd_ = -1;
  std::mutex mutex_;
  std::deque<MSG> posted_;
  std::deque<std::shared_ptr<SentMessage>> sent_;
  std::vector<Timer> timers_;
  bool quitPending_ = false;
  int quitCode_ = 0;
  bool alive_ = true;
  UINT_PTR nextTimerId_ = 1;
};

[[nodiscard]] DWORD currentThreadId();
[[nodiscard]] DWORD messageTime();

}  // namespace platform
