/*
 * Forwards the critical section calls to a recursive mutex kept in an optional. The lock is
 * reached without a check that it exists, so a section must be initialised before its first use;
 * CCriticalSection ties that to its own lifetime.
 */
#include "platform/sync/CriticalSection.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->lock.emplace(); }

void EnterCriticalSection(LPCRITICAL_SECTION section) { section->lock->lock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return section->lock->try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { section->lock->unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { section->lock.reset(); }

CCriticalSection::CCriticalSection() { InitializeCriticalSection(&m_sect); }

CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_sect); }

BOOL CCriticalSection::Lock() {
  EnterCriticalSection(&m_sect);
  return TRUE;
}

BOOL CCriticalSection::Unlock() {
  LeaveCriticalSection(&m_sect);
  return TRUE;
}
