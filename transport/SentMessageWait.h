#pragma once

// A wait for objects that answers the messages sent to the calling thread
// meanwhile, so that a worker which sends to this thread (SendMessageA) while it
// finishes is not stuck behind the wait. Posted messages stay queued for the
// thread's own loop; nothing else is dispatched.
//
// Any thread. Only window procedures called for sent messages run inside it.

#include <span>

#include "platform/WinTypes.h"

namespace brisvane {

// Blocks until one of the objects is signalled (taking it, as a wait does) and
// returns its index; the size of the span when a handle is unknown.
std::size_t waitAnsweringSentMessages(std::span<const HANDLE> objects);

}  // namespace brisvane
