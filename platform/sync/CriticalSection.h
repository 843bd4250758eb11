#pragma once

// Critical sections: recursive locks, the owner may enter again as often as it
// leaves. EnterCriticalSection and CCriticalSection::Lock block (in the kernel) until
// the section is free; nothing runs inside them. Any thread.

#include <mutex>
#include <optional>

#include "platform/WinTypes.h"

struct CRITICAL_SECTION {
  std::optional<std::recursive_mutex> lock;  // engaged between Initialize and Delete
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

BRISVANE_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
BRISVANE_API void EnterCriticalSection(LPCRITICAL_SECTION section);
BRISVANE_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
BRISVANE_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
// The section must not be held by anyone.
BRISVANE_API void DeleteCriticalSection(LPCRITICAL_SECTION section);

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
