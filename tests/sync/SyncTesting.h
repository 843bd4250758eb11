#pragma once

// Small helpers for the sync tests: a handle that closes itself, and a thread
// running a lambda that the test keeps (not auto-deleting) and joins at the end.

#include <functional>
#include <memory>
#include <utility>

#include "platform/sync/Event.h"
#include "platform/sync/Wait.h"
#include "platform/sync/WinThread.h"

namespace testsupport {

// Generous bound for things that must happen; never a speed goal.
inline constexpr DWORD kPatience = 10'000;

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle& operator=(ScopedHandle&&) = delete;
  ~ScopedHandle() {
    if (handle_ != nullptr) {
      CloseHandle(handle_);
    }
  }
  [[nodiscard]] HANDLE get() const { return handle_; }
  operator HANDLE() const { return handle_; }  // NOLINT

 private:
  HANDLE handle_;
};

inline ScopedHandle autoEvent(BOOL initial = FALSE) { return ScopedHandle(CreateEventA(nullptr, FALSE, initial, nullptr)); }
inline ScopedHandle manualEvent(BOOL initial = FALSE) { return ScopedHandle(CreateEventA(nullptr, TRUE, initial, nullptr)); }

class TestThread {
 public:
  explicit TestThread(std::function<UINT()> body, DWORD createFlags = 0)
      : body_(std::make_unique<std::function<UINT()>>(std::move(body))) {
    thread_ = AfxBeginThread(&TestThread::entry, body_.get(), THREAD_PRIORITY_NORMAL, 0,
                             createFlags | CREATE_SUSPENDED);
    if (thread_ != nullptr) {
      thread_->m_bAutoDelete = FALSE;
      if ((createFlags & CREATE_SUSPENDED) == 0) {
        thread_->ResumeThread();
      }
    }
  }
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;
  ~TestThread() { delete thread_; }  // joins: the test has let the body end

  [[nodiscard]] CWinThread* get() const { return thread_; }
  [[nodiscard]] HANDLE handle() const { return thread_->m_hThread; }

 private:
  static UINT entry(LPVOID body) { return (*static_cast<std::function<UINT()>*>(body))(); }

  std::unique_ptr<std::function<UINT()>> body_;
  CWinThread* thread_ = nullptr;
};

}  // namespace testsupport
