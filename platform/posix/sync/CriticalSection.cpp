/*
 * Initialization builds the mutex inside the section and deletion destroys it, so entering, trying
 * and leaving are valid only between those two calls.
 */
#include "platform/sync/CriticalSection.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->lock.emplace(); }

void EnterCriticalSection(LPCRITICAL_SECTION section) { section->lock->lock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return section->lock->try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { section->lock->unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { section->lock.reset(); }
