#pragma once

// The one wait of a thread that has a message queue. Every loop of the layer and the
// library that waits while messages may arrive is waitOnQueue with different options.
// One thread polls its queue's descriptor itself: the window endpoint's
// (window/shared/WindowEndpoint.cpp), which has no windows and dispatches nothing; it
// only wakes to collect the answers to the messages it forwarded.
//
// Thread: the calling thread, on its own queue. What runs inside it:
// - Messages sent to this thread from other threads (SendMessageA) are always
//   answered, whatever the options, so two threads sending to each other cannot
//   deadlock. Their window procedures run inside the wait.
// - Dispatch::All also removes and dispatches posted messages, WM_PAINT, timers and
//   socket notifications: any window procedure of the thread may be re-entered.
//   Dispatch::SentOnly leaves them queued for the thread's own loop; Dispatch::Report
//   leaves them queued and ends the wait with Input as soon as there is any.
// Between messages it blocks in the kernel on the queue, the handles (and, on POSIX,
// the extra descriptors) until the earliest of the deadline and the next timer
// (timers only where they are dispatched or reported): in poll(2) on POSIX, in
// MsgWaitForMultipleObjectsEx on Windows. It never spins.
//
// Each round, in this order: a handle whose object can be acquired ends the wait (the
// lowest index wins and only it is taken); sent messages are answered; `done` ends it; the
// queue is dispatched or reported; a passed deadline ends it; then it blocks. An
// extra descriptor that polls with one of its events (or an error or hang-up) ends it
// after the block. `done` is asked before the first block and after every message.

#if !defined(_WIN32)
#include <poll.h>
#endif

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/sync/Deadline.h"
#include "platform/window/Messages.h"

namespace platform {

enum class Dispatch { All, SentOnly, Report };

struct QueueWaitOptions {
  Dispatch dispatch = Dispatch::All;
  // Dispatch::All: looks at each removed message first; returning true takes the
  // message out of the stream (it is not dispatched).
  std::function<bool(const MSG&)> intercept;
  // Returning true ends the wait.
  std::function<bool()> done;
  // Dispatch::All: WM_QUIT ends the wait and is posted again for the thread's own
  // loop; otherwise it is consumed like any other message.
  bool keepQuit = false;
  // A signalled one is acquired and ends the wait (Object, its index); an unknown
  // one fails it.
  std::span<const HANDLE> handles;
#if !defined(_WIN32)
  // Polled for their `events`; a ready one ends the wait (Ready, its index). The
  // POSIX backend's, for its callers that wait on descriptors of their own.
  std::span<const pollfd> descriptors;
#endif
};

struct QueueWaitEnd {
  enum class Kind { Done, Deadline, Quit, Ready, Object, Input, Failed } kind;
  std::size_t index = 0;  // Ready: the descriptor's; Object: the handle's
};

BRISVANE_API QueueWaitEnd waitOnQueue(Deadline deadline, const QueueWaitOptions& options);

// The pumping wait, as most callers want it: waitOnQueue with Dispatch::All.
struct PumpOptions {
  std::function<bool(const MSG&)> intercept;
  std::function<bool()> done;
  bool keepQuit = false;
};

enum class PumpResult { Done, Deadline, Quit };

BRISVANE_API PumpResult pumpMessages(Deadline deadline, const PumpOptions& options = {});

}  // namespace platform
