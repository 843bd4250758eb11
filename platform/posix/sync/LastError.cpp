/*
 * Thread-local storage gives each thread its own error number without locking.
 */
#include "platform/sync/LastError.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }
