/*
 * Translates thread handles into calls on the thread object behind them and turns its failures
 * into a last error. Each call on a handle holds a shared reference, so the object outlives a
 * handle closed meanwhile. The two id calls ask the kernel and use no handle.
 */
#include "platform/sync/Thread.h"

#include <unistd.h>

#include <memory>

#include "platform/posix/sync/ThreadObject.h"
#include "platform/sync/LastError.h"

namespace {

std::shared_ptr<platform::ThreadObject> threadOf(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<platform::ThreadObject>(platform::lookupHandle(handle));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return object;
}

// Passes a previous count through unchanged; only the failure value, which no real count reaches,
// sets the error.
DWORD checked(DWORD previous) {
  if (previous == platform::ThreadObject::kFailed) {
    SetLastError(ERROR_ACCESS_DENIED);
  }
  return previous;
}

}  // namespace

DWORD SuspendThread(HANDLE thread) {
  const auto object = threadOf(thread);
  return object ? checked(object->suspend()) : platform::ThreadObject::kFailed;
}

DWORD ResumeThread(HANDLE thread) {
  // A suspended process's first thread is a handle on the process.
  if (const auto other = platform::lookupHandle(thread)) {
    // An empty result falls through to the lookup as a thread; a previous count of 0 is still an
    // answer.
    if (const auto previous = other->resumeFirstThread()) return *previous;
  }
  const auto object = threadOf(thread);
  return object ? checked(object->resume()) : platform::ThreadObject::kFailed;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  const auto object = threadOf(thread);
  if (!object) {
    return FALSE;
  }
  if (!object->setPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  const auto object = threadOf(thread);
  return object ? object->priority() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  const auto object = threadOf(thread);
  if (!object) {
    return FALSE;
  }
  // The handle is checked first, so a bad handle together with a null pointer reports the handle.
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = object->exitCode().value_or(STILL_ACTIVE);
  return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
