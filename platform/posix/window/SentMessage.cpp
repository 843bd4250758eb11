/*
 * Delivers one message and waits for its answer until a deadline. A remote window's record does
 * its own sending, a window of the calling thread is called directly with no regard to the
 * deadline, and otherwise the message goes to the owner's queue while this thread waits in
 * waitOnQueue.
 */
#include "platform/window/SentMessageWait.h"

#include <memory>
#include <mutex>

#include "platform/sync/LastError.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Pump.h"
#include "platform/window/WindowTable.h"

namespace platform {

SendEnd sendMessageUntil(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Deadline deadline,
                         LRESULT* result) {
  *result = 0;
  auto record = WindowTable::instance().find(hwnd);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return SendEnd::Unanswered;
  }
  if (record->remote) {
    return record->remote->sendUntil(message, wParam, lParam, deadline, result);
  }
  auto self = MessageQueue::current();
  if (record->threadId == self->threadId()) {
    *result = callWindowProc(record, message, wParam, lParam);
    return SendEnd::Answered;
  }
  auto target = record->queue.lock();
  if (!target) {
    return SendEnd::Unanswered;
  }
  // Shared rather than kept on the stack: a sender that times out returns while the message may
  // still be handled.
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  sent->sender = self;
  if (!target->send(sent)) {
    return SendEnd::Unanswered;
  }
  QueueWaitOptions options;
  options.dispatch = Dispatch::SentOnly;
  options.done = [&] {
    std::lock_guard lock(self->mutex());
    return sent->done;
  };
  if (waitOnQueue(deadline, options).kind != QueueWaitEnd::Kind::Done) {
    return SendEnd::TimedOut;
  }
  std::lock_guard lock(self->mutex());
  *result = sent->result;
  // Done can be set without an answer, so the two cases are told apart here.
  return sent->answered ? SendEnd::Answered : SendEnd::Unanswered;
}

}  // namespace platform
