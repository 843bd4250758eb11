#pragma once

// Critical sections: recursive locks, the owner may enter again as often as it
// leaves. EnterCriticalSection and CCriticalSection::Lock block (in the kernel) until
// the section is free; nothing runs inside them. Any thread.

#include "platform/WinTypes.h"

// CRITICAL_SECTION and its calls: the system's on Windows.
#if !defined(_WIN32)
#include "platform/posix/sync/CriticalSection.h"
#endif

class BRISVANE_API CCriticalSection {
 public:
  CCriticalSection();
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  virtual ~CCriticalSection();

  BOOL Lock();
  BOOL Unlock();

  operator CRITICAL_SECTION*() { return &m_sect; }  // NOLINT: implicit, as on the platform.

  CRITICAL_SECTION m_sect;
};
