#include "platform/sync/WinThread.h"

#include <memory>

#include "platform/sync/Thread.h"

// What a backend's CWinThread does not decide: its start, its end and who deletes
// it are the backend's (platform/<backend>/sync/WinThread.cpp).

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}

// Through the handle: the lookup keeps the thread's object alive for the call even
// if the thread deletes this CWinThread meanwhile.
DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

BOOL CWinThread::SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }

int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           LPSECURITY_ATTRIBUTES attributes) {
  auto thread = std::make_unique<CWinThread>(proc, param);
  if (!thread->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, attributes)) {
    return nullptr;
  }
  thread->SetThreadPriority(priority);
  const HANDLE handle = thread->m_hThread;
  CWinThread* started = thread.release();  // owned by its thread (or the caller) from here
  if ((createFlags & CREATE_SUSPENDED) == 0) {
    ::ResumeThread(handle);
  }
  return started;
}
