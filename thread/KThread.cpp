/*
 * Starts one worker thread per object and keeps its thread object, so that the handle can still be
 * waited on after the body returns. CreateKThread hands the object to ThreadProcStub, which calls
 * the virtual ThreadProc on the new thread. Exit and the destructor give the thread object up
 * without waiting, so a join has to come before them.
 */
#include "thread/KThread.h"

#include <cstdint>
#include <utility>

#include "platform/sync/Thread.h"
#include "platform/sync/Wait.h"

CKThread::CKThread() : exitRequested(FALSE), thread(nullptr), waitEvent(FALSE, FALSE, nullptr, nullptr) {}

CKThread::~CKThread() {
  if (thread != nullptr) {
    thread->ReleaseWhenEnded();
    thread = nullptr;
  }
}

void* CKThread::ThreadParam() { return nullptr; }

BOOL CKThread::CreateKThread(int priority, unsigned long createFlags) {
  if (thread != nullptr) {
    return TRUE;
  }
  // Started suspended whatever the caller asked, so that the object is kept (not
  // auto-deleted) before the body can possibly return.
  const auto flags = static_cast<DWORD>(createFlags);
  CWinThread* started = AfxBeginThread(ThreadProcStub, this, priority, 0, flags | CREATE_SUSPENDED, nullptr);
  if (started == nullptr) {
    return FALSE;
  }
  started->m_bAutoDelete = FALSE;
  thread = started;
  if ((flags & CREATE_SUSPENDED) == 0) {
    thread->ResumeThread();
  }
  return TRUE;
}

UINT CKThread::ThreadProcStub(void* param) {
  auto* self = static_cast<CKThread*>(param);
  void* result = self->ThreadProc(self->ThreadParam());
  // The pointer passes through an integer of its own width first; where pointers have 64 bits,
  // only the low 32 reach the exit code.
  return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(result));
}

bool CKThread::threadRunning() const {
  // A zero wait only polls: a timeout means not yet ended, so a suspended thread counts as running
  // and Resume can reach it.
  return thread != nullptr && WaitForSingleObject(thread->m_hThread, 0) == WAIT_TIMEOUT;
}

void CKThread::Suspend() {
  if (threadRunning()) {
    ::SuspendThread(thread->m_hThread);
  }
}

void CKThread::Resume() {
  if (threadRunning()) {
    ::ResumeThread(thread->m_hThread);
  }
}

void CKThread::Exit() {
  if (thread != nullptr) {
    exitRequested.store(TRUE);
    std::exchange(thread, nullptr)->ReleaseWhenEnded();
  }
}

DWORD CKThread::ThreadWait(unsigned long milliseconds) {
  return WaitForSingleObject(waitEvent, static_cast<DWORD>(milliseconds));
}

void CKThread::SetKThreadPriority(int priority) {
  if (threadRunning()) {
    ::SetThreadPriority(thread->m_hThread, priority);
  }
}

HANDLE CKThread::GetKThreadHandle() const { return thread != nullptr ? thread->m_hThread : nullptr; }

void CKThread::JoinKThread() {
  // A worker waiting for its own handle would never return.
  if (thread == nullptr || thread->m_nThreadID == GetCurrentThreadId()) {
    return;
  }
  WaitForSingleObject(thread->m_hThread, INFINITE);
}
