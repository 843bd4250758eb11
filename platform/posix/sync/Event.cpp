/*
 * Turns event handles into calls on the event object behind them. Creation registers a new object
 * in the handle table; setting and resetting look it up again, and the shared reference they hold
 * keeps it alive until the call is done.
 */
#include "platform/sync/Event.h"

#include <memory>

#include "platform/posix/sync/EventObject.h"
#include "platform/sync/LastError.h"

namespace {

std::shared_ptr<platform::EventObject> eventOf(HANDLE handle) {
  // The cast also yields null for a live handle of another kind, such as a thread's.
  auto event = std::dynamic_pointer_cast<platform::EventObject>(platform::lookupHandle(handle));
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return event;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto event = platform::EventObject::create(manualReset != FALSE, initialState != FALSE);
  if (!event) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return platform::registerHandle(std::move(event));
}

BOOL SetEvent(HANDLE event) {
  const auto object = eventOf(event);
  return object && object->set() ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE event) {
  const auto object = eventOf(event);
  return object && object->reset() ? TRUE : FALSE;
}
