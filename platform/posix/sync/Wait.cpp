#include "platform/sync/Wait.h"

#include <memory>
#include <vector>

#include "platform/sync/KernelObject.h"
#include "platform/sync/LastError.h"

namespace {

DWORD resultOf(const platform::WaitOutcome& outcome) {
  switch (outcome.kind) {
    case platform::WaitOutcome::Kind::Object: return WAIT_OBJECT_0 + static_cast<DWORD>(outcome.index);
    case platform::WaitOutcome::Kind::Timeout: return WAIT_TIMEOUT;
    case platform::WaitOutcome::Kind::ExtraFd:
    case platform::WaitOutcome::Kind::Failed: break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const platform::Deadline deadline = platform::deadlineAfter(milliseconds);
  std::vector<std::shared_ptr<platform::KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = platform::lookupHandle(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll != FALSE) {
      for (const auto& earlier : objects) {
        if (earlier == object) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    objects.push_back(std::move(object));
  }
  if (waitAll != FALSE) {
    return resultOf(platform::waitAll(objects, deadline));
  }
  return resultOf(platform::waitAny(objects, {}, deadline));
}

BOOL CloseHandle(HANDLE handle) {
  if (!platform::unregisterHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
