#include "platform/sync/WinThread.h"

#include <mutex>
#include <system_error>

#include "platform/posix/sync/SuspendDeferral.h"
#include "platform/posix/sync/ThreadObject.h"
#include "platform/sync/KernelObject.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Wait.h"

namespace platform {

// Who deletes a CWinThread: the thread when its procedure returns (auto-delete, or
// handed over by ReleaseWhenEnded), else its owner. Shared by both sides so the
// decision is made once, under the lock.
struct ThreadOwnership {
  std::mutex mutex;
  CWinThread* owner = nullptr;  // null once the object is gone or taken for deletion
  bool ended = false;           // the procedure has returned
  bool releaseWhenEnded = false;
};

}  // namespace platform

CWinThread::~CWinThread() {
  if (ownership_) {
    const platform::SuspendDeferral deferral;
    const std::lock_guard lock(ownership_->mutex);
    ownership_->owner = nullptr;
  }
  if (m_hThread != nullptr) {
    CloseHandle(m_hThread);
  }
  if (!worker_.joinable()) {
    return;
  }
  const bool onItsOwnThread = worker_.get_id() == std::this_thread::get_id();
  const bool stopped = !object_->ended() && object_->suspendCount() > 0;
  if (onItsOwnThread || stopped) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

BOOL CWinThread::CreateThread(DWORD createFlags, UINT /*stackSize*/, LPSECURITY_ATTRIBUTES /*attributes*/) {
  if (object_) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = platform::ThreadObject::create();
  if (!object) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto ownership = std::make_shared<platform::ThreadOwnership>();
  ownership->owner = this;
  try {
    worker_ = std::thread(&CWinThread::run, object, ownership, m_pfnThreadProc, m_pThreadParams);
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The new thread waits (suspend count 1) until it is resumed below or by the caller.
  object->waitUntilAttached();
  m_nThreadID = object->threadId();
  m_hThread = platform::registerHandle(object);
  object_ = object;
  ownership_ = std::move(ownership);
  if ((createFlags & CREATE_SUSPENDED) == 0) {
    object->resume();  // from here an auto-delete thread may delete this object
  }
  return TRUE;
}

void CWinThread::run(std::shared_ptr<platform::ThreadObject> object,
                     std::shared_ptr<platform::ThreadOwnership> ownership, AFX_THREADPROC proc, LPVOID param) {
  object->attachCurrentThread();
  const DWORD exitCode = proc(param);
  CWinThread* doomed = nullptr;
  {
    const platform::SuspendDeferral deferral;
    const std::lock_guard lock(ownership->mutex);
    ownership->ended = true;
    CWinThread* owner = ownership->owner;
    if (owner != nullptr && (owner->m_bAutoDelete != FALSE || ownership->releaseWhenEnded)) {
      doomed = std::exchange(ownership->owner, nullptr);
    }
  }
  object->markEnded(exitCode);
  delete doomed;  // the class library's rule: the thread owns an auto-delete object
}

void CWinThread::ReleaseWhenEnded() {
  if (ownership_) {
    const platform::SuspendDeferral deferral;
    const std::lock_guard lock(ownership_->mutex);
    if (!ownership_->ended) {
      ownership_->releaseWhenEnded = true;
      return;
    }
  }
  delete this;
}
