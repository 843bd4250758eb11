#pragma once

// The class library's threads: AfxBeginThread and CWinThread.
//
// A thread runs its procedure once; its handle (m_hThread) is signalled when the
// procedure has returned and stays so. With m_bAutoDelete TRUE (the default) the
// thread deletes its CWinThread itself when the procedure returns, and the object
// must not be touched after that: whoever needs the thread afterwards sets
// m_bAutoDelete to FALSE before it can end (start it CREATE_SUSPENDED, then
// resume). A CWinThread deleted by someone else waits (joins) until its thread has
// ended, unless the thread is stopped by SuspendThread or deletes it from within;
// then it lets the thread go, still stopped, as the platform does.

#include <memory>
#include <thread>

#include "platform/WinTypes.h"
#include "platform/sync/Thread.h"

namespace platform {
class ThreadObject;
struct ThreadOwnership;
}  // namespace platform

using AFX_THREADPROC = UINT (*)(LPVOID);

class BRISVANE_API CWinThread {
 public:
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;
  // Closes the handle; joins the thread as said above.
  virtual ~CWinThread();

  // Starts the thread (CREATE_SUSPENDED: its procedure waits for ResumeThread).
  // The stack size is the system's default whatever is asked; security attributes
  // are ignored. FALSE with the last error set when no thread can be started.
  BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES attributes = nullptr);

  // As the handle calls of Thread.h.
  DWORD SuspendThread();
  DWORD ResumeThread();
  BOOL SetThreadPriority(int priority);
  [[nodiscard]] int GetThreadPriority();

  // Hands the object to its thread: deleted now when the thread has ended, else by
  // the thread when it ends (as if m_bAutoDelete had been TRUE all along). The
  // caller must not touch the object afterwards.
  void ReleaseWhenEnded();

  operator HANDLE() const { return m_hThread; }  // NOLINT: implicit, as on the platform.

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;
  AFX_THREADPROC m_pfnThreadProc;
  LPVOID m_pThreadParams;

 private:
  static void run(std::shared_ptr<platform::ThreadObject> object,
                  std::shared_ptr<platform::ThreadOwnership> ownership, AFX_THREADPROC proc, LPVOID param);

  std::shared_ptr<platform::ThreadObject> object_;
  std::shared_ptr<platform::ThreadOwnership> ownership_;
  std::thread worker_;
};

// Any thread. Creates the CWinThread and starts it with the priority given; null
// when it cannot start. Unless createFlags holds CREATE_SUSPENDED the procedure may
// already have run (and, with auto-delete, the object be gone) when this returns.
BRISVANE_API CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                                        UINT stackSize = 0, DWORD createFlags = 0,
                                        LPSECURITY_ATTRIBUTES attributes = nullptr);
