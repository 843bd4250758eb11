#pragma once

// Events: the handle calls and the class library's CEvent over them.

#include "platform/WinTypes.h"

// CreateEventA, SetEvent and ResetEvent: the system's on Windows.
#if !defined(_WIN32)
#include "platform/posix/sync/Event.h"
#endif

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
