/*
 * Waits on a set of kernel objects and on the calling thread's message queue together. Handles are
 * resolved to objects first; then each round answers sent messages and blocks until an object is
 * signalled or the queue's descriptor wakes the wait, which starts another round.
 */
#include "transport/SentMessageWait.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/sync/KernelObject.h"
#include "platform/window/MessageQueue.h"

namespace brisvane {

std::size_t waitAnsweringSentMessages(std::span<const HANDLE> objects) {
  // Holding shared pointers keeps the objects alive throughout the wait.
  std::vector<std::shared_ptr<platform::KernelObject>> waited;
  waited.reserve(objects.size());
  for (HANDLE handle : objects) {
    auto object = platform::lookupHandle(handle);
    if (!object) {
      return objects.size();
    }
    waited.push_back(std::move(object));
  }
  const auto queue = platform::MessageQueue::current();
  const int wakeFd = queue->wakeFd();
  for (;;) {
    queue->handleSentMessages();
    const auto outcome = platform::waitAny(waited, std::span<const int>(&wakeFd, 1), std::nullopt);
    switch (outcome.kind) {
      case platform::WaitOutcome::Kind::Object:
        return outcome.index;
      case platform::WaitOutcome::Kind::ExtraFd: {
        // Drained here; the thread's own loop looks at its queue before it blocks.
        std::uint64_t value = 0;
        // An unread wake-up would leave the descriptor readable, and the next wait would return at
        // once instead of blocking.
        [[maybe_unused]] auto got = ::read(wakeFd, &value, sizeof value);
        break;
      }
      case platform::WaitOutcome::Kind::Timeout:
      case platform::WaitOutcome::Kind::Failed:
        return objects.size();
    }
  }
}

}  // namespace brisvane
