#pragma once

// The waits of a thread that has sent a message or waits for objects: both answer the
// messages other threads send to the calling thread meanwhile, so two threads (or two
// processes) sending to each other both complete, and a worker that sends to this
// thread while it finishes is not stuck behind the wait. Posted messages stay queued
// for the thread's own loop; nothing else is dispatched. Both are the queue's one wait
// (platform/window/Pump.h) with Dispatch::SentOnly.
//
// Any thread, on its own queue. Only window procedures called for sent messages run
// inside them.

#include <cstddef>
#include <span>

#include "platform/WinTypes.h"
#include "platform/sync/Deadline.h"

namespace platform {

enum class SendEnd {
  Answered,    // the window's procedure ran; *result holds what it returned
  TimedOut,    // the deadline passed first; the message may still be handled later
  Unanswered,  // no such window, or its thread or process ended before answering
};

// Sends to a window of this process or of another: on the calling thread's own window
// the procedure is called directly, otherwise it waits until the deadline.
SendEnd sendMessageUntil(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Deadline deadline,
                         LRESULT* result);

// Blocks until one of the objects is signalled (taking it, as a wait does) or the
// deadline passes. Returns the object's index; the size of the span when a handle
// is unknown or the deadline passed first.
std::size_t waitAnsweringSentMessages(std::span<const HANDLE> objects, Deadline deadline = std::nullopt);

}  // namespace platform
