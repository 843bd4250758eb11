/*
 * Routes messages between callers, window records and per-thread queues. Sending goes through
 * sendMessageUntil, posting finds the target's queue or its remote side, and a message loop takes
 * entries with GetMessageA or PeekMessageA and passes them to DispatchMessageA, which calls the
 * window's procedure. The blocking calls sleep in waitOnQueue with Dispatch::Report, so that queue
 * input ends the wait. Timers are kept by the queue of the window's thread.
 */
#include "platform/window/Window.h"

#include <memory>
#include <vector>

#include "platform/sync/KernelObject.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Pump.h"
#include "platform/window/SentMessageWait.h"
#include "platform/window/WindowTable.h"

// Sending, posting, taking and dispatching messages, the queue's waits and timers.

using platform::MessageQueue;
using platform::WindowTable;

namespace {

WindowTable& table() { return WindowTable::instance(); }

}  // namespace

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // No deadline is given. How the send ended is not passed on, so an answer of 0 looks the same as
  // no answer.
  platform::sendMessageUntil(hwnd, message, wParam, lParam, std::nullopt, &result);
  return result;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            DWORD_PTR* result) {
  LRESULT answer = 0;
  // Tells a handler's 0 apart from no answer: the first returns 1 with *result 0, the second
  // returns 0 and leaves *result alone.
  if (platform::sendMessageUntil(hwnd, message, wParam, lParam, platform::deadlineAfter(timeout), &answer) !=
      platform::SendEnd::Answered) {
    return 0;
  }
  if (result != nullptr) {
    *result = static_cast<DWORD_PTR>(answer);
  }
  return 1;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) {
    // With no window the message goes to the calling thread's own queue.
    return PostThreadMessageA(platform::currentThreadId(), message, wParam, lParam);
  }
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  if (record->remote) {
    return record->remote->post(message, wParam, lParam) ? TRUE : FALSE;
  }
  // The record does not keep its queue alive, so a post fails here once the queue is gone.
  auto queue = record->queue.lock();
  if (!queue) {
    return FALSE;
  }
  return queue->post(MSG{hwnd, message, wParam, lParam, platform::messageTime(), {}}) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // A thread gets its own queue on first use, so posting to itself works before it has one; for
  // another thread there may be none to find.
  auto queue = threadId == platform::currentThreadId() ? MessageQueue::current() : MessageQueue::ofThread(threadId);
  if (!queue) {
    return FALSE;
  }
  return queue->post(MSG{nullptr, message, wParam, lParam, platform::messageTime(), {}}) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) { MessageQueue::current()->postQuit(exitCode); }

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    return -1;
  }
  if (hwnd != nullptr && !table().find(hwnd)) {
    return -1;
  }
  auto queue = MessageQueue::current();
  const platform::MessageFilter filter{hwnd, filterMin, filterMax};
  platform::QueueWaitOptions waitForInput;
  waitForInput.dispatch = platform::Dispatch::Report;
  for (;;) {
    // Taking comes before waiting, so a message already queued returns without a sleep. The wait
    // does not know the filter, so the queue is asked again after each return.
    if (queue->take(msg, filter, true)) {
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    platform::waitOnQueue(std::nullopt, waitForInput);
  }
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (msg == nullptr) {
    return FALSE;
  }
  auto queue = MessageQueue::current();
  const platform::MessageFilter filter{hwnd, filterMin, filterMax};
  // Without PM_REMOVE the message stays queued and the next call can see it again.
  return queue->take(msg, filter, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) {
  // There is no keyboard: nothing to translate.
  return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) {
    return 0;
  }
  // A timer with a procedure carries it in lParam; it is called directly and needs no window, so
  // this comes before the lookup.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, platform::messageTime());
    return 0;
  }
  auto record = table().find(msg->hwnd);
  if (!record) {
    return 0;
  }
  return platform::callWindowProc(record, msg->message, msg->wParam, msg->lParam);
}

namespace {

// Until the queue holds something, or a message sent from another thread has been
// answered (the caller may now be satisfied).
platform::QueueWaitEnd waitForInput(platform::Deadline deadline, std::span<const HANDLE> handles = {}) {
  platform::QueueWaitOptions options;
  options.dispatch = platform::Dispatch::Report;
  options.handles = handles;
  return platform::waitOnQueue(deadline, options);
}

}  // namespace

BOOL WaitMessage() {
  waitForInput(std::nullopt);
  return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD) {
  constexpr DWORD kWaitObject0 = 0;
  constexpr DWORD kWaitTimeout = 258;
  constexpr DWORD kWaitFailed = 0xFFFFFFFF;
  if (waitAll) {
    return kWaitFailed;  // the library never waits for all objects and its queue
  }
  if (count > 0 && handles == nullptr) {
    return kWaitFailed;
  }
  // With count 0 the span is empty and the queue alone is waited for.
  const auto end = waitForInput(platform::deadlineAfter(milliseconds), std::span<const HANDLE>(handles, count));
  switch (end.kind) {
    case platform::QueueWaitEnd::Kind::Object:
      // With two handles, the second one gives 1 and queue input gives 2.
      return kWaitObject0 + static_cast<DWORD>(end.index);
    case platform::QueueWaitEnd::Kind::Input:
      return kWaitObject0 + count;
    case platform::QueueWaitEnd::Kind::Deadline:
      return kWaitTimeout;
    default:
      return kWaitFailed;
  }
}

DWORD GetQueueStatus(UINT) { return MessageQueue::current()->hasInput() ? QS_POSTMESSAGE : 0; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd == nullptr) {
    return MessageQueue::current()->setTimer(nullptr, id, elapse, proc);
  }
  auto record = table().find(hwnd);
  if (!record || record->remote) {
    return 0;
  }
  // The timer goes to the queue of the window's owner, not the caller's, so WM_TIMER arrives in
  // the thread whose procedure handles it.
  auto queue = record->queue.lock();
  return queue ? queue->setTimer(hwnd, id, elapse, proc) : 0;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (hwnd == nullptr) {
    return MessageQueue::current()->killTimer(nullptr, id) ? TRUE : FALSE;
  }
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  auto queue = record->queue.lock();
  return queue && queue->killTimer(hwnd, id) ? TRUE : FALSE;
}

