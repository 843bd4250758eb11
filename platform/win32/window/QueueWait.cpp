#include "platform/window/Pump.h"

#include "platform/window/QueueRound.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

// The index of the handle a wait took, if it took one: signalled, or a mutex whose
// owner ended without releasing it (taken all the same).
std::optional<std::size_t> takenHandle(DWORD waited, std::size_t count) {
  if (waited >= WAIT_OBJECT_0 && waited < WAIT_OBJECT_0 + count) {
    return waited - WAIT_OBJECT_0;
  }
  if (waited >= WAIT_ABANDONED_0 && waited < WAIT_ABANDONED_0 + count) {
    return waited - WAIT_ABANDONED_0;
  }
  return std::nullopt;
}

}  // namespace

// The system answers sent messages inside PeekMessageA; its queue status says
// whether there were any. One sent after the last look stays queued and wakes the
// wait, so the next round counts it.
bool answerSentMessages() {
  bool answered = false;
  while ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0) {
    answered = true;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return answered;
}

// From the queue's status, not PeekMessageA, which would answer a message sent
// meanwhile without anyone counting it. WM_QUIT counts as a posted message.
bool queueHasInput() {
  constexpr UINT kTaken = QS_ALLINPUT & ~QS_SENDMESSAGE;
  return (HIWORD(GetQueueStatus(kTaken)) & kTaken) != 0;
}

QueueWaitEnd waitOnQueue(Deadline deadline, const QueueWaitOptions& options) {
  // One slot of the system's wait is the queue's.
  const std::size_t count = options.handles.size();
  if (count >= MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {QueueWaitEnd::Kind::Failed};
  }
  const DWORD handleCount = static_cast<DWORD>(count);
  const HANDLE* handles = options.handles.data();
  // Timers, posted messages and painting wake only a wait that dispatches or reports them.
  const DWORD wakeMask = options.dispatch == Dispatch::SentOnly ? QS_SENDMESSAGE : QS_ALLINPUT;

  for (;;) {
    if (handleCount > 0) {
      const DWORD waited = WaitForMultipleObjects(handleCount, handles, FALSE, 0);
      if (auto index = takenHandle(waited, count)) {
        return {QueueWaitEnd::Kind::Object, *index};
      }
      if (waited == WAIT_FAILED) {
        return {QueueWaitEnd::Kind::Failed};
      }
    }
    if (auto end = handleQueueRound(options)) {
      return *end;
    }
    if (passed(deadline)) {
      return {QueueWaitEnd::Kind::Deadline};
    }
    // MWMO_INPUTAVAILABLE: input already in the queue wakes it too, not only what is new
    // since the queue was last looked at.
    const DWORD waited =
        MsgWaitForMultipleObjectsEx(handleCount, handles, millisecondsUntil(deadline), wakeMask, MWMO_INPUTAVAILABLE);
    // The system's wait has taken the object already.
    if (auto index = takenHandle(waited, count)) {
      return {QueueWaitEnd::Kind::Object, *index};
    }
    if (waited == WAIT_FAILED) {
      return {QueueWaitEnd::Kind::Failed};
    }
  }
}

}  // namespace platform
