#pragma once

// CKThread: the base of the library's classes that own a worker thread. A derived
// class supplies the body (ThreadProc) and, if it likes, its parameter
// (ThreadParam); the base starts one thread, keeps its thread object, and offers
// suspend, resume, priority and a stop flag that a body may poll.
//
// Thread rules:
// - Every member except ThreadWait is for the controlling thread (the one that
//   creates and destroys the object); ThreadProc and ThreadWait run on the worker.
// - The recorded thread object stays valid while it is recorded, also after the body
//   has returned by itself: from then on Suspend, Resume and SetKThreadPriority do
//   nothing, and CreateKThread still starts nothing until Exit clears the record.
// - Exit and the destructor hand the thread object back to its thread, which deletes
//   it when the body returns; neither waits for the body.
// - The base never waits for the body in its destructor, so a derived class whose
//   body uses the object must end the body and call JoinKThread in its own
//   destructor, before its members go.

#include <atomic>

#include "platform/WinTypes.h"
#include "platform/sync/Event.h"
#include "platform/sync/WinThread.h"

class BRISVANE_API CKThread {
 public:
  CKThread();
  CKThread(const CKThread&) = delete;
  CKThread& operator=(const CKThread&) = delete;

  // The worker's body, on the worker thread. Its result, converted to an unsigned
  // integer, is the thread's exit code.
  virtual void* ThreadProc(void* param) = 0;

 protected:
  // The parameter handed to ThreadProc; the base gives a null pointer.
  virtual void* ThreadParam();

 public:
  virtual ~CKThread();
  // SuspendThread / ResumeThread on the recorded thread while it runs; else nothing.
  virtual void Suspend();
  virtual void Resume();
  // Sets exitRequested and forgets the recorded thread, without waiting for it.
  virtual void Exit();

  // Starts a thread running ThreadProc (createFlags: CREATE_SUSPENDED waits for
  // Resume) unless one is recorded. TRUE when a thread is recorded afterwards.
  BOOL CreateKThread(int priority, unsigned long createFlags);
  // Waits at most `milliseconds` for waitEvent (auto-reset): WAIT_OBJECT_0 or
  // WAIT_TIMEOUT. Any thread; nothing is dispatched meanwhile.
  DWORD ThreadWait(unsigned long milliseconds);
  // SetThreadPriority on the recorded thread while it runs; else nothing.
  void SetKThreadPriority(int priority);

  // The recorded thread's handle (signalled once the body has returned), or null.
  [[nodiscard]] HANDLE GetKThreadHandle() const;

 protected:
  // The thread entry: ThreadProc(ThreadParam()) on the object given.
  static UINT ThreadProcStub(void* param);
  // Blocks until the recorded thread's body has returned; at once without a recorded
  // thread or on the worker itself. The body must be on its way out (its stop event
  // signalled), and the thread must not be suspended.
  void JoinKThread();

  std::atomic<BOOLEAN> exitRequested;  // set by Exit; a body may poll it
  CWinThread* thread;                  // the recorded thread (kept, not auto-deleting), or null
  CEvent waitEvent;                    // auto-reset, unsignalled, unnamed; signalled by derived classes

 private:
  [[nodiscard]] bool threadRunning() const;
};
