#include "platform/window/MessageQueue.h"

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>

#include "platform/sync/NoDestructor.h"
#include "platform/window/WindowTable.h"

namespace platform {

namespace {

// Never destroyed: threads that end after main() has returned still leave it.
std::mutex& registryMutex() {
  static NoDestructor<std::mutex> m;
  return *m;
}

std::map<DWORD, std::weak_ptr<MessageQueue>>& registry() {
  static NoDestructor<std::map<DWORD, std::weak_ptr<MessageQueue>>> queues;
  return *queues;
}

// Owns the calling thread's queue; ending the thread shuts the queue down so that
// senders waiting on it get their answer.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() {
    if (queue) {
      queue->shutDown();
      std::lock_guard lock(registryMutex());
      registry().erase(queue->threadId());
    }
  }
};

thread_local QueueHolder holder;

}  // namespace

DWORD currentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

DWORD messageTime() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool MessageFilter::matchesNumber(UINT message) const {
  if (min == 0 && max == 0) {
    return true;
  }
  return message >= min && message <= max;
}

bool MessageFilter::matches(const MSG& msg) const {
  if (!matchesNumber(msg.message)) {
    return false;
  }
  if (hwnd == nullptr) {
    return true;
  }
  if (hwnd == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
    return msg.hwnd == nullptr;
  }
  return msg.hwnd == hwnd || IsChild(hwnd, msg.hwnd);
}

MessageQueue::MessageQueue(DWORD threadId) : threadId_(threadId) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    throw std::runtime_error("eventfd failed");
  }
}

MessageQueue::~MessageQueue() {
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
  }
}

std::shared_ptr<MessageQueue> MessageQueue::current() {
  if (!holder.queue) {
    holder.queue = std::make_shared<MessageQueue>(currentThreadId());
    std::lock_guard lock(registryMutex());
    registry()[holder.queue->threadId()] = holder.queue;
  }
  return holder.queue;
}

std::shared_ptr<MessageQueue> MessageQueue::ofThread(DWORD threadId) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(threadId);
  return it == registry().end() ? nullptr : it->second.lock();
}

void MessageQueue::wake() const {
  const std::uint64_t one = 1;
  // The counter cannot overflow in practice; a failed write means it is already set.
  [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void MessageQueue::drainWake() const {
  std::uint64_t value = 0;
  [[maybe_unused]] auto got = ::read(wakeFd_, &value, sizeof value);
}

bool MessageQueue::post(const MSG& msg) {
  {
    std::lock_guard lock(mutex_);
    if (!alive_) {
      return false;
    }
    posted_.push_back(msg);
  }
  // The owner posting to itself is not waiting, and looks at its queue before it
  // next blocks: only another thread's post needs to wake it.
  if (currentThreadId() != threadId_) {
    wake();
  }
  return true;
}

bool MessageQueue::send(std::shared_ptr<SentMessage> message) {
  {
    std::lock_guard lock(mutex_);
    if (!alive_) {
      return false;
    }
    sent_.push_back(std::move(message));
  }
  wake();
  return true;
}

void MessageQueue::postQuit(int exitCode) {
  {
    std::lock_guard lock(mutex_);
    quitPending_ = true;
    quitCode_ = exitCode;
  }
  wake();
}

void MessageQueue::completeSent(SentMessage& message, LRESULT result, bool answered) {
  auto sender = message.sender;
  {
    std::lock_guard lock(sender->mutex_);
    message.result = result;
    message.done = true;
    message.answered = answered;
  }
  sender->wake();
}

bool MessageQueue::handleSentMessages() {
  bool handled = false;
  for (;;) {
    std::shared_ptr<SentMessage> message;
    {
      std::lock_guard lock(mutex_);
      if (sent_.empty()) {
        return handled;
      }
      message = std::move(sent_.front());
      sent_.pop_front();
    }
    handled = true;
    if (auto record = WindowTable::instance().find(message->hwnd)) {
      completeSent(*message, callWindowProc(record, message->message, message->wParam, message->lParam), true);
    } else {
      completeSent(*message, 0, false);  // the window went before its turn came
    }
  }
}

void MessageQueue::shutDown() {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard lock(mutex_);
    alive_ = false;
    pending.swap(sent_);
    posted_.clear();
    timers_.clear();
  }
  for (auto& message : pending) {
    completeSent(*message, 0, false);
  }
  // Windows die with their thread; their objects are told so by a null handle, and
  // the top-level ones stop being published.
  auto& table = WindowTable::instance();
  for (auto& record : table.windowsOfThread(threadId_)) {
    bool topLevel = false;
    {
      std::lock_guard lock(table.mutex());
      topLevel = record->parent == nullptr && !record->destroyed;
    }
    table.remove(record->hwnd);
    if (topLevel) {
      table.notifyTopLevel(record->hwnd, {}, false);
    }
  }
}

std::optional<std::chrono::steady_clock::time_point> MessageQueue::nextTimerDue() {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& timer : timers_) {
    if (!next || timer.due < *next) {
      next = timer.due;
    }
  }
  return next;
}

bool MessageQueue::takeTimer(MSG* out, const MessageFilter& filter, bool remove) {
  if (!filter.matchesNumber(WM_TIMER)) {
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  for (auto& timer : timers_) {
    if (timer.due > now) {
      continue;
    }
    MSG msg{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), messageTime(), {}};
    if (!filter.matches(msg)) {
      continue;
    }
    if (remove) {
      timer.due = now + timer.interval;
    }
    *out = msg;
    return true;
  }
  return false;
}

bool MessageQueue::take(MSG* out, const MessageFilter& filter, bool remove) {
  handleSentMessages();
  {
    std::lock_guard lock(mutex_);
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
      if (filter.matches(*it)) {
        *out = *it;
        if (remove) {
          posted_.erase(it);
        }
        return true;
      }
    }
    if (quitPending_ && filter.matchesNumber(WM_QUIT)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, messageTime(), {}};
      if (remove) {
        quitPending_ = false;
      }
      return true;
    }
  }
  if (filter.matchesNumber(WM_PAINT)) {
    HWND target = filter.hwnd == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)) ? nullptr : filter.hwnd;
    if (filter.hwnd != reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
      if (auto record = WindowTable::instance().paintable(threadId_, target)) {
        *out = MSG{record->hwnd, WM_PAINT, 0, 0, messageTime(), {}};
        return true;
      }
    }
  }
  std::lock_guard lock(mutex_);
  return takeTimer(out, filter, remove);
}

std::optional<std::chrono::steady_clock::time_point> MessageQueue::timerDue() {
  std::lock_guard lock(mutex_);
  return nextTimerDue();
}

bool MessageQueue::hasInput() {
  {
    std::lock_guard lock(mutex_);
    if (!posted_.empty() || !sent_.empty() || quitPending_) {
      return true;
    }
    const auto due = nextTimerDue();
    if (due && *due <= std::chrono::steady_clock::now()) {
      return true;
    }
  }
  return WindowTable::instance().paintable(threadId_, nullptr) != nullptr;
}

UINT_PTR MessageQueue::setTimer(HWND hwnd, UINT_PTR id, UINT elapse,
                                void (*proc)(HWND, UINT, UINT_PTR, DWORD)) {
  const auto interval = std::chrono::milliseconds(elapse < 10 ? 10 : elapse);
  {
    std::lock_guard lock(mutex_);
    if (hwnd == nullptr) {
      id = nextTimerId_++;
    }
    const auto due = std::chrono::steady_clock::now() + interval;
    bool replaced = false;
    for (auto& timer : timers_) {
      if (timer.hwnd == hwnd && timer.id == id) {
        timer = Timer{hwnd, id, interval, due, proc};
        replaced = true;
      }
    }
    if (!replaced) {
      timers_.push_back(Timer{hwnd, id, interval, due, proc});
    }
  }
  wake();
  return hwnd == nullptr ? id : (id == 0 ? 1 : id);
}

bool MessageQueue::killTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(mutex_);
  const auto before = timers_.size();
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return timers_.size() != before;
}

void MessageQueue::dropWindow(HWND hwnd) {
  std::lock_guard lock(mutex_);
  std::erase_if(posted_, [&](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace platform
