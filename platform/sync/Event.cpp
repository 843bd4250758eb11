#include "platform/sync/Event.h"

#include "platform/sync/Wait.h"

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
