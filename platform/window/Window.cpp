/*
 * Implements the Win32 window, message, timer, focus and painting calls on top of a process-wide
 * window table and one message queue per thread. A handle is looked up in the table to get its
 * record, whose fields are guarded by the table's mutex; messages go straight to the window
 * procedure on the owning thread, or through the owner's queue from another thread. Records with a
 * remote part stand for windows of other processes and are passed to their proxy or refused.
 * Messages are sent after the mutex is released, because the handlers call back into these
 * functions.
 */
#include "platform/window/Window.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <cstring>

#include "platform/sync/KernelObject.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowTable.h"
#include "platform/window/Wnd.h"

using platform::MessageQueue;
using platform::RecordPtr;
using platform::WindowTable;

namespace {

WindowTable& table() { return WindowTable::instance(); }

void setError(DWORD) {
  // The sync service keeps the thread's last error; windows report failures by result.
}

// Record rectangles are relative to the parent, so the origins of the ancestors are added until a
// parent is not found. A 30 by 40 child at (10, 20) in a top-level window at (100, 50) gives left
// 110, top 70, right 140, bottom 110.
RECT screenRect(const RecordPtr& record) {
  RECT r = record->rect;
  HWND parent = record->parent;
  while (auto p = table().find(parent)) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
    parent = p->parent;
  }
  return r;
}

// Announces the title of a parentless local window. The title is copied under the lock and the
// notification made after releasing it; children and remote records are passed over.
void publishIfTopLevel(const RecordPtr& record) {
  std::string title;
  bool topLevel = false;
  {
    std::lock_guard lock(table().mutex());
    topLevel = record->parent == nullptr && !record->remote;
    title = record->text;
  }
  if (topLevel) {
    table().notifyTopLevel(record->hwnd, title, !record->destroyed);
  }
}

// Tears a window down in a fixed order: focus, WM_DESTROY, the children, WM_NCDESTROY, removal
// from the table, then PostNcDestroy. The record stays findable until both messages have been
// handled, so the handlers can still use the handle.
void destroyRecursive(const RecordPtr& record) {
  {
    std::lock_guard lock(table().mutex());
    // Set once and never cleared here: a handler that calls DestroyWindow again from WM_DESTROY
    // returns at this point instead of recursing.
    if (record->destroying) {
      return;
    }
    record->destroying = true;
  }
  // Done while the window is still in the table, so it can receive WM_KILLFOCUS before WM_DESTROY.
  if (GetFocus() == record->hwnd) {
    SetFocus(nullptr);
  }
  platform::callWindowProc(record, WM_DESTROY, 0, 0);
  // Children go after the parent's WM_DESTROY, which may still want to read them, and before its
  // WM_NCDESTROY.
  for (auto& child : table().childrenOf(record->hwnd)) {
    destroyRecursive(child);
  }
  // Fetched before WM_NCDESTROY, so the final call below does not depend on what the handler does
  // to the record's object field.
  CWnd* object = nullptr;
  {
    std::lock_guard lock(table().mutex());
    object = record->object;
  }
  platform::callWindowProc(record, WM_NCDESTROY, 0, 0);
  const bool wasTopLevel = record->parent == nullptr;
  table().remove(record->hwnd);
  if (wasTopLevel) {
    table().notifyTopLevel(record->hwnd, {}, false);
  }
  // Must stay last: an MFC-style override commonly deletes the object here, so nothing may touch
  // it afterwards.
  if (object != nullptr) {
    object->PostNcDestroy();
  }
}

}  // namespace

WORD RegisterClassA(const WNDCLASSA* wndClass) {
  if (wndClass == nullptr || wndClass->lpszClassName == nullptr) {
    return 0;
  }
  platform::WindowClass c{wndClass->lpszClassName, wndClass->lpfnWndProc, wndClass->style, wndClass->hbrBackground};
  return platform::registerWindowClass(c) ? 1 : 0;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wndClass) {
  const auto* c = className ? platform::findWindowClass(className) : nullptr;
  if (c == nullptr || wndClass == nullptr) {
    return FALSE;
  }
  *wndClass = WNDCLASSA{};
  wndClass->style = c->style;
  wndClass->lpfnWndProc = c->proc;
  wndClass->hbrBackground = c->background;
  // Points into the registered class's own string; the caller gets no copy and must not free it.
  wndClass->lpszClassName = c->name.c_str();
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  auto record = table().find(hwnd);
  if (!record || buffer == nullptr || size <= 0) {
    return 0;
  }
  std::lock_guard lock(table().mutex());
  // One byte is kept for the terminator. With size 5, "Button" is returned as "Butt" and the
  // result is 4.
  const int n = std::min<int>(size - 1, static_cast<int>(record->className.size()));
  std::memcpy(buffer, record->className.data(), static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  CWnd* object = platform::takeCreatingObject();
  const auto* windowClass = className ? platform::findWindowClass(className) : nullptr;
  if (windowClass == nullptr) {
    setError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (parent != nullptr && !table().find(parent)) {
    return nullptr;
  }
  auto queue = MessageQueue::current();
  auto record = table().create();
  {
    std::lock_guard lock(table().mutex());
    // The creating thread becomes the owner: sends from other threads go through this queue, and
    // DestroyWindow accepts only this thread. The queue reference is weak, so a record does not
    // keep an ended thread's queue alive.
    record->threadId = queue->threadId();
    record->queue = queue;
    record->className = windowClass->name;
    record->text = windowName ? windowName : "";
    record->style = style;
    record->exStyle = exStyle;
    record->parent = parent;
    // The menu argument doubles as the control id for child windows; GetDlgItem compares against
    // it. Other windows get 0.
    record->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    // Negative sizes count as zero, so right is never left of left: x 10 with width -5 gives left
    // 10 and right 10.
    record->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    record->proc = windowClass->proc;
    // Linked before any message is sent, so handlers of the creation messages already find a valid
    // m_hWnd.
    if (object != nullptr) {
      object->m_hWnd = record->hwnd;
      record->object = object;
    }
  }
  // Has to precede WM_NCCREATE, or the object would miss the first messages of its window.
  if (object != nullptr) {
    // The class's procedure becomes the object's default procedure.
    object->SetWindowLong(GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&cwndProcedure));
  }
  CREATESTRUCTA create{param,      instance, menu,      parent,    height, width,
                       y,          x,        static_cast<LONG>(style), windowName, className, exStyle};
  auto lp = reinterpret_cast<LPARAM>(&create);
  // WM_NCCREATE refuses with 0, WM_CREATE with -1, and a refusal of the first skips the second.
  // Either way the window goes through the normal teardown, so an attached object also gets its
  // PostNcDestroy.
  if (!platform::callWindowProc(record, WM_NCCREATE, 0, lp) ||
      platform::callWindowProc(record, WM_CREATE, 0, lp) == -1) {
    destroyRecursive(record);
    return nullptr;
  }
  // Announced only once both creation messages have succeeded, so a refused window is never
  // offered under its title.
  publishIfTopLevel(record);
  if (style & WS_VISIBLE) {
    InvalidateRect(record->hwnd, nullptr, TRUE);
  }
  return record->hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record || record->remote) {
    return FALSE;
  }
  // Teardown calls the window procedure directly, which must happen on the owning thread; other
  // threads can send WM_CLOSE instead.
  if (record->threadId != platform::currentThreadId()) {
    setError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  destroyRecursive(record);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  // A proxy's record can outlive the window it stands for, so the owner's state is asked each
  // time.
  return record->remote ? (record->remote->alive() ? TRUE : FALSE) : TRUE;
}

// Default handling for what a window procedure leaves alone. It holds the real storage of text and
// font, so a procedure that swallows WM_SETTEXT or WM_GETTEXT changes what the text functions see.
// Unlisted messages give 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT: {
      {
        std::lock_guard lock(table().mutex());
        record->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      }
      // Outside the block above because publishing takes the mutex itself; a renamed top-level
      // window is announced again under its new title.
      publishIfTopLevel(record);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      // The zero check also keeps wParam - 1 below from wrapping to a huge size.
      if (buffer == nullptr || wParam == 0) {
        return 0;
      }
      std::lock_guard lock(table().mutex());
      // wParam counts the terminator: 4 for the text "Hello" copies "Hel" and returns 3.
      const std::size_t n = std::min<std::size_t>(wParam - 1, record->text.size());
      std::memcpy(buffer, record->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(table().mutex());
      return static_cast<LRESULT>(record->text.size());
    }
    case WM_SETFONT: {
      {
        std::lock_guard lock(table().mutex());
        record->font = reinterpret_cast<HFONT>(wParam);
      }
      // The low word of lParam is the redraw flag of WM_SETFONT.
      if (LOWORD(static_cast<DWORD_PTR>(lParam))) {
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(table().mutex());
      return reinterpret_cast<LRESULT>(record->font);
    }
    case WM_PAINT:
      // Clears the pending area; otherwise a window that does not handle WM_PAINT would stay due
      // for painting.
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (proc == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  return proc(hwnd, message, wParam, lParam);
}

namespace {

// Sends to a window of this process, waiting at most until the deadline for an
// answer from another thread; false when it passed first.
bool sendUntil(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, platform::Deadline deadline,
               LRESULT* result) {
  *result = 0;
  // True does not mean delivered: a missing window, an ended thread and a refused send also give
  // true, with the result left at 0. Only a passed deadline gives false.
  auto record = table().find(hwnd);
  if (!record) {
    setError(ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  if (record->remote) {
    return record->remote->sendUntil(message, wParam, lParam, deadline, result);
  }
  auto self = MessageQueue::current();
  // On the owner's own thread the procedure is called directly. Queueing would make the thread
  // wait for itself; the deadline has no effect on this path.
  if (record->threadId == self->threadId()) {
    *result = platform::callWindowProc(record, message, wParam, lParam);
    return true;
  }
  auto target = record->queue.lock();
  if (!target) {
    return true;
  }
  // Shared ownership, so a sender that gives up at the deadline does not free a message the other
  // thread may still be answering.
  auto sent = std::make_shared<platform::SentMessage>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  sent->sender = self;
  if (!target->send(sent)) {
    return true;
  }
  // Posted messages stay queued; only sent ones are handled while waiting.
  const int fd = self->wakeFd();
  for (;;) {
    std::uint64_t value = 0;
    // The order is drain, handle, check, then poll. A wake that comes after the drain leaves the
    // descriptor readable, so the poll cannot sleep through it. The first pass reads before
    // anything need have been written, which requires a non-blocking descriptor.
    [[maybe_unused]] auto got = ::read(fd, &value, sizeof value);
    self->handleSentMessages();
    {
      // Completion is guarded by the sender's own queue mutex, not the table's. It is checked
      // before the deadline, so an answer that is already in wins over an expired wait.
      std::lock_guard lock(self->mutex());
      if (sent->done) {
        *result = sent->result;
        return true;
      }
    }
    int timeoutMs = -1;
    if (deadline) {
      // Rounded up so that 0.3 ms left polls for 1 ms instead of counting as expired; long waits
      // are capped at the largest int and resumed by the loop.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      timeoutMs = left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
    }
    pollfd pfd{fd, POLLIN, 0};
    ::poll(&pfd, 1, timeoutMs);
  }
}

}  // namespace

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  sendUntil(hwnd, message, wParam, lParam, std::nullopt, &result);
  return result;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            DWORD_PTR* result) {
  LRESULT answer = 0;
  if (!sendUntil(hwnd, message, wParam, lParam, platform::deadlineAfter(timeout), &answer)) {
    return 0;
  }
  if (result != nullptr) {
    *result = static_cast<DWORD_PTR>(answer);
  }
  // sendUntil also reports true for a missing window, so the lookup turns that case into 0. A
  // non-zero answer proves that a procedure replied, even if the window is gone by now.
  return table().find(hwnd) || answer != 0 ? 1 : 0;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a window the message goes to the calling thread's own queue, as a thread message.
  if (hwnd == nullptr) {
    return PostThreadMessageA(platform::currentThreadId(), message, wParam, lParam);
  }
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  if (record->remote) {
    return record->remote->post(message, wParam, lParam) ? TRUE : FALSE;
  }
  auto queue = record->queue.lock();
  if (!queue) {
    return FALSE;
  }
  return queue->post(MSG{hwnd, message, wParam, lParam, platform::messageTime(), {}}) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto queue = threadId == platform::currentThreadId() ? MessageQueue::current() : MessageQueue::ofThread(threadId);
  if (!queue) {
    return FALSE;
  }
  return queue->post(MSG{nullptr, message, wParam, lParam, platform::messageTime(), {}}) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) { MessageQueue::current()->postQuit(exitCode); }

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    // Errors are -1, not FALSE, so a loop that only tests for non-zero keeps running on them;
    // FALSE is reserved for WM_QUIT.
    return -1;
  }
  if (hwnd != nullptr && !table().find(hwnd)) {
    return -1;
  }
  auto queue = MessageQueue::current();
  const platform::MessageFilter filter{hwnd, filterMin, filterMax};
  for (;;) {
    // Tried again after each wake, since what arrived may not match the filter.
    if (queue->take(msg, filter, true)) {
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    queue->waitForInput(std::nullopt);
  }
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (msg == nullptr) {
    return FALSE;
  }
  auto queue = MessageQueue::current();
  const platform::MessageFilter filter{hwnd, filterMin, filterMax};
  // Without PM_REMOVE the message is copied out and stays queued for the next call.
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
  // Timers set with a callback carry its address in lParam. It is called directly, bypassing the
  // window procedure, and so also works for timers without a window.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, platform::messageTime());
    return 0;
  }
  auto record = table().find(msg->hwnd);
  // The window may have been destroyed after the message was queued; the message is then dropped.
  if (!record) {
    return 0;
  }
  return platform::callWindowProc(record, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
  MessageQueue::current()->waitForInput(std::nullopt);
  return TRUE;
}

// Waits for one of the handles or for input to this thread. With two handles, 0 and 1 name the
// handle, 2 means input and 258 a timeout.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD) {
  constexpr DWORD kWaitObject0 = 0;
  constexpr DWORD kWaitTimeout = 258;
  constexpr DWORD kWaitFailed = 0xFFFFFFFF;
  if (waitAll) {
    return kWaitFailed;  // the library never waits for all objects and its queue
  }
  // The handles are resolved once, and one unknown handle fails the call before any waiting. The
  // shared pointers keep the objects alive even if a handle is closed during the wait.
  std::vector<std::shared_ptr<platform::KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = platform::lookupHandle(handles[i]);
    if (!object) {
      return kWaitFailed;
    }
    objects.push_back(std::move(object));
  }
  auto queue = MessageQueue::current();
  const auto deadline = platform::deadlineAfter(milliseconds);
  const int queueFd = queue->wakeFd();
  for (;;) {
    // Handles are tried before input and in index order, so of several that are ready the lowest
    // index is returned.
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->tryAcquire()) {
        return kWaitObject0 + i;
      }
    }
    // A message sent from another thread counts as input: it has been handled, and
    // the caller may now be satisfied.
    if (queue->handleSentMessages() || queue->hasInput()) {
      return kWaitObject0 + count;
    }
    // A timer falling due is input too: wake for it.
    auto until = deadline;
    // Takes the earlier of the two: with 5 s left and a timer due in 200 ms, the wait ends after
    // 200 ms. With no deadline the timer alone limits it.
    if (auto due = queue->timerDue(); due && (!until || *due < *until)) {
      until = due;
    }
    const auto outcome = platform::waitAny(objects, std::span<const int>(&queueFd, 1), until);
    switch (outcome.kind) {
      case platform::WaitOutcome::Kind::Object:
        return kWaitObject0 + static_cast<DWORD>(outcome.index);
      case platform::WaitOutcome::Kind::Timeout:
        // Input that turned up as the wait ran out takes precedence over reporting a timeout.
        if (queue->hasInput()) {
          return kWaitObject0 + count;
        }
        if (!deadline || std::chrono::steady_clock::now() < *deadline) {
          break;  // woken early for a timer that is not quite due
        }
        return kWaitTimeout;
      case platform::WaitOutcome::Kind::Failed:
        return kWaitFailed;
      case platform::WaitOutcome::Kind::ExtraFd: {
        std::uint64_t value = 0;
        // Without this read the descriptor would stay readable and each following wait would
        // return immediately.
        [[maybe_unused]] auto got = ::read(queueFd, &value, sizeof value);
        break;  // look again: a wake may carry nothing for this thread
      }
    }
  }
}

// The requested flags are ignored: input of whatever kind is reported as QS_POSTMESSAGE.
DWORD GetQueueStatus(UINT) { return MessageQueue::current()->hasInput() ? QS_POSTMESSAGE : 0; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd == nullptr) {
    return MessageQueue::current()->setTimer(nullptr, id, elapse, proc);
  }
  auto record = table().find(hwnd);
  if (!record || record->remote) {
    return 0;
  }
  // The timer lives in the queue of the window's owner, so it fires on that thread whichever
  // thread set it.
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

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!table().find(hwnd)) {
    return FALSE;
  }
  // Sent as a message rather than written to the record, so the window's own procedure can react
  // to or refuse the change.
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    return 0;
  }
  // Emptied first, so the caller finds a valid empty string on the failure paths below.
  buffer[0] = '\0';
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  // A buffer address means nothing in another process, so the title held in the local record is
  // used instead of WM_GETTEXT.
  if (record->remote) {
    std::lock_guard lock(table().mutex());
    const int n = std::min<int>(size - 1, static_cast<int>(record->text.size()));
    std::memcpy(buffer, record->text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  if (record->remote) {
    std::lock_guard lock(table().mutex());
    return static_cast<int>(record->text.size());
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Stores one field under the lock and returns its previous value. Zero is ambiguous: it can be the
// old value, an unknown handle or an unsupported index.
LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  std::lock_guard lock(table().mutex());
  LONG_PTR old = 0;
  switch (index) {
    case GWL_ID:
      old = std::exchange(record->id, value);
      break;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(std::exchange(record->style, static_cast<DWORD>(value)));
      break;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(std::exchange(record->exStyle, static_cast<DWORD>(value)));
      break;
    case GWL_USERDATA:
      old = std::exchange(record->userData, value);
      break;
    // A caller that subclasses a window must keep the returned procedure and pass unhandled
    // messages to it through CallWindowProcA.
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(std::exchange(record->proc, reinterpret_cast<WNDPROC>(value)));
      break;
    case GWL_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(std::exchange(record->parent, reinterpret_cast<HWND>(value)));
      break;
    default:
      break;
  }
  return old;
}

LONG_PTR GetWindowLongA(HWND hwnd, int index) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  std::lock_guard lock(table().mutex());
  switch (index) {
    case GWL_ID:
      return record->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(record->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(record->exStyle);
    case GWL_USERDATA:
      return record->userData;
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(record->proc);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(record->parent);
    default:
      return 0;
  }
}

HWND GetParent(HWND hwnd) {
  auto record = table().find(hwnd);
  return record ? record->parent : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!table().find(dialog)) {
    return nullptr;
  }
  // Looks at direct children only; if ids repeat, the first in the table's order is returned.
  for (auto& child : table().childrenOf(dialog)) {
    if (child->id == id) {
      return child->hwnd;
    }
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  auto record = table().find(hwnd);
  return record ? static_cast<int>(record->id) : 0;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  auto record = table().find(hwnd);
  if (!record) {
    return nullptr;
  }
  if (cmd == GW_CHILD) {
    auto children = table().childrenOf(hwnd);
    return children.empty() ? nullptr : children.front()->hwnd;
  }
  if (cmd == GW_OWNER) {
    return record->parent;
  }
  if (cmd == GW_HWNDNEXT) {
    auto siblings = table().childrenOf(record->parent);
    // Written as i + 1 < size so that an empty list does not wrap and the last sibling, having no
    // successor, falls through to null.
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
      if (siblings[i]->hwnd == hwnd) {
        return siblings[i + 1]->hwnd;
      }
    }
  }
  return nullptr;
}

// Climbs from the window through its ancestors, so grandchildren count too; a window is not its
// own child.
BOOL IsChild(HWND parent, HWND hwnd) {
  auto record = table().find(hwnd);
  while (record && record->parent != nullptr) {
    if (record->parent == parent) {
      return TRUE;
    }
    record = table().find(record->parent);
  }
  return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  if (record->remote) {
    if (processId) {
      *processId = record->remote->processId();
    }
    return record->remote->threadId();
  }
  if (processId) {
    *processId = static_cast<DWORD>(::getpid());
  }
  return record->threadId;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  auto record = table().find(hwnd);
  if (!record || rect == nullptr) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  *rect = screenRect(record);
  return TRUE;
}

// Windows have no frame here: the client area is the whole rectangle moved to the origin, so (10,
// 10, 110, 60) becomes (0, 0, 100, 50).
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  auto record = table().find(hwnd);
  if (!record || rect == nullptr) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  *rect = RECT{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  bool resized = false;
  {
    std::lock_guard lock(table().mutex());
    const RECT next{x, y, x + std::max(0, width), y + std::max(0, height)};
    // Only the size is compared, so a pure move sends no WM_SIZE.
    resized = (next.right - next.left) != (record->rect.right - record->rect.left) ||
              (next.bottom - next.top) != (record->rect.bottom - record->rect.top);
    record->rect = next;
  }
  if (resized) {
    SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(std::max(0, width)), static_cast<WORD>(std::max(0, height))));
  }
  if (repaint) {
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) {
    return FALSE;
  }
  auto record = table().find(hwnd);
  RECT local;
  {
    std::lock_guard lock(table().mutex());
    // MoveWindow expects coordinates relative to the parent, so the kept position comes from the
    // record, not from the screen rectangle above. Otherwise a child at 10 in a parent at 100
    // would jump to 110 on a mere resize.
    local = record->rect;
  }
  if (flags & SWP_NOMOVE) {
    x = local.left;
    y = local.top;
  }
  if (flags & SWP_NOSIZE) {
    cx = local.right - local.left;
    cy = local.bottom - local.top;
  }
  return MoveWindow(hwnd, x, y, cx, cy, TRUE);
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  RECT r{};
  if (point == nullptr || !GetWindowRect(hwnd, &r)) {
    return FALSE;
  }
  // Subtracting the window's corner is enough because the client area starts there: screen x 110
  // in a window at 100 becomes 10.
  point->x -= r.left;
  point->y -= r.top;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  RECT r{};
  if (point == nullptr || !GetWindowRect(hwnd, &r)) {
    return FALSE;
  }
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  bool wasVisible = false;
  {
    std::lock_guard lock(table().mutex());
    wasVisible = (record->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
      record->style &= ~WS_VISIBLE;
    } else {
      record->style |= WS_VISIBLE;
    }
  }
  // Only a real change is announced; showing a visible window again sends nothing. The return
  // value is the former state, not success.
  if (wasVisible != (command != SW_HIDE)) {
    SendMessageA(hwnd, WM_SHOWWINDOW, command != SW_HIDE ? TRUE : FALSE, 0);
    if (command != SW_HIDE) {
      InvalidateRect(hwnd, nullptr, TRUE);
    }
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  auto record = table().find(hwnd);
  // The style bit is needed on the window and on each ancestor, so a hidden parent hides its
  // children without altering their styles.
  while (record) {
    {
      std::lock_guard lock(table().mutex());
      if ((record->style & WS_VISIBLE) == 0) {
        return FALSE;
      }
      if (record->parent == nullptr) {
        return TRUE;
      }
    }
    record = table().find(record->parent);
  }
  return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  bool wasDisabled = false;
  {
    std::lock_guard lock(table().mutex());
    wasDisabled = (record->style & WS_DISABLED) != 0;
    if (enable) {
      record->style &= ~WS_DISABLED;
    } else {
      record->style |= WS_DISABLED;
    }
  }
  // Equality means a change: a window that was not disabled (false) and is now to be disabled
  // (false) is told. The cast lets any non-zero enable value count as true.
  if (wasDisabled == static_cast<bool>(enable)) {
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  return (record->style & WS_DISABLED) ? FALSE : TRUE;
}

namespace {
// Each thread has its own focus, which is why SetFocus refuses windows of other threads.
thread_local HWND focusWindow = nullptr;
}

HWND SetFocus(HWND hwnd) {
  if (hwnd != nullptr) {
    auto record = table().find(hwnd);
    if (!record || record->threadId != platform::currentThreadId()) {
      return nullptr;
    }
  }
  HWND old = focusWindow;
  if (old == hwnd) {
    return old;
  }
  // Updated before the messages go out, so a handler that asks GetFocus already sees the new
  // window.
  focusWindow = hwnd;
  if (old != nullptr && table().find(old)) {
    SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  if (hwnd != nullptr) {
    SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus() {
  // A window may have left the table without giving up the focus; the stale handle is cleared on
  // the next query.
  if (focusWindow != nullptr && !table().find(focusWindow)) {
    focusWindow = nullptr;
  }
  return focusWindow;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  auto record = table().find(hwnd);
  if (!record || record->remote) {
    return FALSE;
  }
  {
    std::lock_guard lock(table().mutex());
    const RECT client{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    RECT r = rect ? *rect : client;
    // A new area is merged into the pending one as their bounding box: (0, 0, 10, 10) and (20, 5,
    // 30, 15) give (0, 0, 30, 15). A pending erase request is likewise kept until validation.
    if (record->updatePending) {
      const RECT& u = record->updateRect;
      r = RECT{std::min(r.left, u.left), std::min(r.top, u.top), std::max(r.right, u.right), std::max(r.bottom, u.bottom)};
    }
    record->updateRect = r;
    record->updatePending = true;
    record->erasePending = record->erasePending || erase;
  }
  // Wakes the owner, which may be blocked waiting for input, so that it notices the update.
  if (auto queue = record->queue.lock()) {
    queue->wake();
  }
  return TRUE;
}

// The rectangle is ignored: the whole pending area and the erase request are dropped.
BOOL ValidateRect(HWND hwnd, const RECT*) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  record->updatePending = false;
  record->erasePending = false;
  record->updateRect = RECT{};
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  if (rect) {
    *rect = record->updatePending ? record->updateRect : RECT{};
  }
  return record->updatePending ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  bool pending = false;
  {
    std::lock_guard lock(table().mutex());
    pending = record->updatePending;
  }
  // Sends WM_PAINT at once instead of leaving it to the message loop, and does nothing when no
  // update is pending.
  if (pending) {
    SendMessageA(hwnd, WM_PAINT, 0, 0);
  }
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags) {
  if (!table().find(hwnd)) {
    return FALSE;
  }
  // The order matters: with both flags set, validation removes what was just invalidated and the
  // immediate update finds nothing to paint.
  if (flags & RDW_INVALIDATE) {
    InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
  }
  if (flags & RDW_VALIDATE) {
    ValidateRect(hwnd, rect);
  }
  if (flags & RDW_UPDATENOW) {
    UpdateWindow(hwnd);
  }
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  // This table comes first. Class names match without regard to case, titles exactly, and a null
  // argument matches anything.
  for (auto& record : table().topLevelWindows()) {
    std::lock_guard lock(table().mutex());
    if (className != nullptr && ::strcasecmp(record->className.c_str(), className) != 0) {
      continue;
    }
    if (windowName != nullptr && record->text != windowName) {
      continue;
    }
    return record->hwnd;
  }
  // The search in other processes takes only a title, so it is skipped when a class name is
  // required.
  if (className == nullptr && windowName != nullptr) {
    return table().findRemote(windowName);
  }
  return nullptr;
}
