#pragma once

// Critical sections for the POSIX backend: a recursive mutex each.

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
