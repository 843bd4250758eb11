#pragma once

// Kernel objects behind HANDLE values: events, threads and processes.
// The POSIX backend's: it stays here while code outside the platform uses it.
//
// Every waitable object exposes a file descriptor that polls readable while the
// object is signalled, so a wait on objects can be combined with a wait on a
// thread's message queue (or any other descriptor) in one poll(2). Nothing spins.

#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "platform/WinTypes.h"
#include "platform/sync/Deadline.h"

namespace platform {

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;

  // A descriptor that polls readable (POLLIN) while the object is signalled.
  [[nodiscard]] virtual int pollFd() const = 0;
  // Takes the signal if the object is signalled: an auto-reset event is reset by a
  // successful take, a manual-reset event, a thread or a process is left as it is.
  // Returns false when the object was not signalled (or another waiter took it).
  [[nodiscard]] virtual bool tryAcquire() = 0;
  // Undoes a successful tryAcquire, for a wait that must take several objects at
  // once or none of them. Objects that a take leaves as they are need nothing here.
  virtual void restoreSignal() {}
  // ResumeThread on an object that is not a thread: the first thread of a process
  // started suspended. The previous suspend count, kResumeFailed (with the last error
  // set) when it cannot run, none for an object that has no such thread.
  static constexpr DWORD kResumeFailed = static_cast<DWORD>(-1);
  [[nodiscard]] virtual std::optional<DWORD> resumeFirstThread() { return std::nullopt; }
};

// The process-wide handle table. A HANDLE is a key into it; the table holds one
// reference, every wait in progress holds another.
HANDLE registerHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);
// Removes the table's reference; false for an unknown handle.
bool unregisterHandle(HANDLE handle);

struct WaitOutcome {
  enum class Kind { Object, ExtraFd, Timeout, Failed } kind;
  std::size_t index;  // the object's index (Object) or the extra descriptor's (ExtraFd)
};

// Waits until one of the objects can be acquired (the lowest index wins and only it
// is acquired), one of the extra descriptors polls readable, or the deadline passes.
// Blocks in poll(2). Objects are checked before descriptors.
[[nodiscard]] WaitOutcome waitAny(std::span<const std::shared_ptr<KernelObject>> objects,
                                  std::span<const int> extraFds, Deadline deadline);

// Waits until every object can be acquired at the same moment, then acquires them
// all (Kind::Object, index 0), or until the deadline passes. The objects must be
// distinct. Blocks in poll(2) on the objects not yet signalled. Like waitAny: any
// thread, and nothing runs inside it.
[[nodiscard]] WaitOutcome waitAll(std::span<const std::shared_ptr<KernelObject>> objects,
                                  Deadline deadline);

}  // namespace platform
