/*
 * Carries the event calls over to EventObject through the handle table. Each call holds a shared
 * pointer while it works, so the object outlives a handle removed meanwhile by another thread.
 * CEvent owns one handle and goes through the same calls.
 */
#include "platform/sync/Event.h"

#include <memory>

#include "platform/sync/EventObject.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Wait.h"

namespace {

std::shared_ptr<platform::EventObject> eventOf(HANDLE handle) {
  // The cast gives null both for an unknown handle and for a handle to another kind of object.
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

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, LPCSTR name, LPSECURITY_ATTRIBUTES attributes)
    : m_hObject(CreateEventA(attributes, manualReset, initiallyOwn, name)) {}

CEvent::~CEvent() {
  if (m_hObject != nullptr) {
    CloseHandle(m_hObject);
  }
}

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }

BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

// A timeout and a failed wait both come back as FALSE.
BOOL CEvent::Lock(DWORD timeout) { return WaitForSingleObject(m_hObject, timeout) == WAIT_OBJECT_0 ? TRUE : FALSE; }

// Leaves the event as it is: a signal that Lock took from an auto-reset event is not put back.
BOOL CEvent::Unlock() { return TRUE; }
