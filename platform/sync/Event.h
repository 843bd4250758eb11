#pragma once

// Events: the handle calls and the class library's CEvent over them.
//
// Only unnamed events exist: a name (shared between processes on the platform) is
// refused with ERROR_NOT_SUPPORTED rather than silently giving a private event.

#include "platform/WinTypes.h"

// Null with the last error set when the event cannot be made.
BRISVANE_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                 LPCSTR name);
// Any thread; neither blocks. An auto-reset event set twice before a wait releases
// one wait.
BRISVANE_API BOOL SetEvent(HANDLE event);
BRISVANE_API BOOL ResetEvent(HANDLE event);

class BRISVANE_API CEvent {
 public:
  // When the event cannot be made, m_hObject is null and every call fails.
  explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, LPCSTR name = nullptr,
                  LPSECURITY_ATTRIBUTES attributes = nullptr);
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;
  virtual ~CEvent();

  BOOL SetEvent();
  BOOL ResetEvent();
  // Any thread: WaitForSingleObject on the event; TRUE when it was signalled in time.
  // Nothing is dispatched while it waits.
  BOOL Lock(DWORD timeout = INFINITE);
  BOOL Unlock();

  operator HANDLE() const { return m_hObject; }  // NOLINT: implicit, as on the platform.

  HANDLE m_hObject = nullptr;
};
