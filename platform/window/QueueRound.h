#pragma once

// One round of the queue's wait over the calling thread's queue, shared by both
// backends' waits (platform/window/Pump.h says what a round does), and what each
// backend gives it. Internal to the window service.

#include <optional>

#include "platform/window/Pump.h"

namespace platform {

// Answers sent messages, asks `done`, then dispatches or reports the queue as the
// options say; the end of the wait if the round found one.
[[nodiscard]] std::optional<QueueWaitEnd> handleQueueRound(const QueueWaitOptions& options);

// The backend's: answers every message other threads have sent to the calling
// thread; whether there was any.
bool answerSentMessages();
// The backend's: whether the calling thread's queue holds anything to take now
// (posted, quit, paint, a due timer).
[[nodiscard]] bool queueHasInput();

}  // namespace platform
