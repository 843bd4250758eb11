#include "platform/sync/WinThread.h"

#include <memory>
#include <mutex>
#include <utility>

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
  AFX_THREADPROC proc = nullptr;
  LPVOID param = nullptr;
};

namespace {

// The system's thread entry: takes over the reference that CreateThread made for it.
DWORD WINAPI threadEntry(LPVOID start) {
  const std::unique_ptr<std::shared_ptr<ThreadOwnership>> held(static_cast<std::shared_ptr<ThreadOwnership>*>(start));
  const std::shared_ptr<ThreadOwnership> ownership = *held;
  const DWORD exitCode = ownership->proc(ownership->param);
  CWinThread* doomed = nullptr;
  {
    const std::lock_guard lock(ownership->mutex);
    ownership->ended = true;
    CWinThread* owner = ownership->owner;
    if (owner != nullptr && (owner->m_bAutoDelete != FALSE || ownership->releaseWhenEnded)) {
      doomed = std::exchange(ownership->owner, nullptr);
    }
  }
  delete doomed;  // the class library's rule: the thread owns an auto-delete object
  return exitCode;
}

// Whether a thread that has not ended is stopped by SuspendThread: its count is read
// by stopping it once more and letting it go again.
bool stoppedBySuspend(HANDLE thread) {
  const DWORD previous = ::SuspendThread(thread);
  if (previous == static_cast<DWORD>(-1)) return false;
  ::ResumeThread(thread);
  return previous > 0;
}

}  // namespace

}  // namespace platform

CWinThread::~CWinThread() {
  if (ownership_) {
    const std::lock_guard lock(ownership_->mutex);
    ownership_->owner = nullptr;
  }
  if (m_hThread == nullptr) {
    return;
  }
  const bool onItsOwnThread = m_nThreadID == ::GetCurrentThreadId();
  const bool running = WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
  if (running && !onItsOwnThread && !platform::stoppedBySuspend(m_hThread)) {
    WaitForSingleObject(m_hThread, INFINITE);
  }
  CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES attributes) {
  if (ownership_) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto ownership = std::make_shared<platform::ThreadOwnership>();
  ownership->owner = this;
  ownership->proc = m_pfnThreadProc;
  ownership->param = m_pThreadParams;
  auto start = std::make_unique<std::shared_ptr<platform::ThreadOwnership>>(ownership);
  DWORD threadId = 0;
  // Started suspended, so that the object is complete before an auto-delete
  // thread can delete it.
  const HANDLE thread =
      ::CreateThread(attributes, stackSize, platform::threadEntry, start.get(), CREATE_SUSPENDED, &threadId);
  if (thread == nullptr) {
    return FALSE;  // the system's last error stands
  }
  start.release();  // the thread's from here
  m_hThread = thread;
  m_nThreadID = threadId;
  ownership_ = std::move(ownership);
  if ((createFlags & CREATE_SUSPENDED) == 0) {
    ::ResumeThread(thread);  // from here an auto-delete thread may delete this object
  }
  return TRUE;
}

void CWinThread::ReleaseWhenEnded() {
  if (ownership_) {
    const std::lock_guard lock(ownership_->mutex);
    if (!ownership_->ended) {
      ownership_->releaseWhenEnded = true;
      return;
    }
  }
  delete this;
}
