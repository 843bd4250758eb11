#pragma once

// Helpers shared by the process tests: handles closed by scope, programs written
// as shell scripts, and a gate that keeps a started program waiting until the test
// lets it end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/syscall.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/sync/UniqueFd.h"
#include "platform/sync/Wait.h"
#include "tests/support/HostFiles.h"

namespace testsupport {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Both handles of a started process, closed by scope.
struct StartedProcess {
  OwnedHandle process;
  OwnedHandle thread;
  DWORD processId = 0;
};

// A command line as CreateProcessA takes it: writable, NUL-terminated.
inline std::vector<char> writable(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return buffer;
}

// Writes an executable shell script at a host path, making its folders.
inline void writeProgram(const std::string& hostPath, const std::string& body) {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  writeHostFile(hostPath, "#!/bin/sh\n" + body);
  ::chmod(hostPath.c_str(), 0755);
}

// A pipe whose reading end a started program inherits: the program waits in
// `read code <&FD` until the test lets it go with the line it is to read. When the
// gate goes unopened, its writing end closes and the program's read ends all the
// same, so no program is left waiting. Programs must be started with descriptors
// inherited.
class Gate {
 public:
  Gate() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      ::fcntl(fds[0], F_SETFD, 0);  // the reading end goes to the children
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    closeEnd(write_);
    closeEnd(read_);
  }
  // The descriptor number a program reads from.
  [[nodiscard]] int readFd() const { return read_; }
  // Hands the line to the program and closes the gate's writing end.
  void open(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto put = ::write(write_, text.data(), text.size());
    closeEnd(write_);
  }

 private:
  static void closeEnd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  int read_ = -1;
  int write_ = -1;
};

// The body of a program that waits at a gate (its first argument is the descriptor)
// and exits with the code it reads there.
inline constexpr const char* kGateProgram = "read code <&\"$1\"\nexit \"${code:-0}\"\n";

// Kills a process that is still there when the limit passes, so that a call which
// waits for it without a limit of its own (SendMessageA to its window) cannot hang
// the test.
class Watchdog {
 public:
  // The process is held by a descriptor, so a later process with its id is safe.
  Watchdog(pid_t pid, std::chrono::milliseconds limit)
      : process_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!cancelled_.wait_for(lock, limit, [this] { return cancel_; })) {
        fired_ = true;
        ::syscall(SYS_pidfd_send_signal, process_.get(), SIGKILL, nullptr, 0);
      }
    });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      cancel_ = true;
    }
    cancelled_.notify_all();
    thread_.join();
  }
  [[nodiscard]] bool fired() {
    const std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  platform::UniqueFd process_;
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool cancel_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace testsupport
