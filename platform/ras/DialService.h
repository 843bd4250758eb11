#pragma once

// The service's side of a dial: the states a call walks through and the thread that
// walks them, recording each state in the machine's connection table and calling
// the caller's notifier from there, as the real service does.
//
// Any thread may call these. A walk ends at its last state, at its first error, or
// when its connection is hung up (then with RASCS_Disconnected): by stop() in this
// process, at once, or by another process, which it sees at its next state. Every
// thread is joined, by stop(), by the next start(), or when the process ends.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ras/Ras.h"
#include "platform/ras/RasMachine.h"

namespace platform::ras {

struct DialStep {
  RASCONNSTATE state;
  DWORD error = 0;
};

struct LineHookCall {
  std::string program;  // empty: the line has none
  std::string number;
};

// The states of a call to a line that answers so; credentialsAccepted false makes
// a connecting line refuse the authentication.
[[nodiscard]] std::vector<DialStep> walkFor(Answer answer, bool credentialsAccepted);

class DialService {
 public:
  static DialService& instance();
  DialService(const DialService&) = delete;
  DialService& operator=(const DialService&) = delete;
  ~DialService();

  // Walks the recorded connection on a thread of the service, stepDelayMs between
  // two states; with a null notifier, on the calling thread, returning the error the
  // dial ended with (0 when connected). A line's hook (LineHook.h) runs "up" before
  // the connection is recorded as connected; when it fails, so does the dial.
  DWORD start(DWORD handle, std::vector<DialStep> steps, DWORD stepDelayMs, RASDIALFUNC1 notifier,
              LineHookCall hook = {});
  // Ends this process's walk of handle, if one runs, and waits for its thread unless
  // called on it. The connection's record is the caller's to remove.
  void stop(DWORD handle);
  // Whether this process dialled the handle.
  [[nodiscard]] bool dialledHere(DWORD handle);

 private:
  struct Job {
    DWORD handle = 0;
    bool cancelled = false;
    bool finished = false;
    std::thread thread;
  };

  DialService();
  DWORD walk(Job& job, const std::vector<DialStep>& steps, DWORD stepDelayMs, RASDIALFUNC1 notifier,
             const LineHookCall& hook);
  void reapFinished(std::vector<std::thread>& done);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<DWORD, std::unique_ptr<Job>> jobs_;
  std::set<DWORD> dialled_;
};

}  // namespace platform::ras
