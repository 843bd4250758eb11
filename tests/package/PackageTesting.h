#pragma once

// Shared pieces of the package tests: the manager with its protected side opened,
// a fresh machine whose current directory is "C:\work", setup programs written as
// small shell scripts that record how they were started, and a window whose
// messages go to a function.

#include <fcntl.h>
#include <sys/types.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "package/PackageManager.h"
#include "platform/fs/FileApi.h"
#include "platform/window/Window.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace testsupport {

class TestPackage : public CPackageManager {
 public:
  using CPackageManager::ResetEnv;
  using CPackageManager::SetupExec;
  void select(const char* folder) { packageDir.SetDir(folder); }
  [[nodiscard]] const CString& setupFolder() const { return setupDir; }
};

// How a setup script was started: its own path, then each argument.
struct SetupRun {
  std::string program;
  std::vector<std::string> arguments;
};

class PackageTest : public MachineRootTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(host("work"));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\work"));
  }

  // The host path of a path below drive C ("pkg/setup.exe").
  [[nodiscard]] std::string host(const std::string& below) const { return root().drive('c') + "/" + below; }
  // The host path of the result file the setup writes into the current directory.
  [[nodiscard]] std::string resultFile() const { return host("work/installerror.txt"); }

  void writeFile(const std::string& below, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(host(below)).parent_path());
    writeHostFile(host(below), content);
  }

  // A setup program at `below` that records its start under `name`, then runs body
  // (shell commands, in the caller's current directory).
  void writeSetup(const std::string& below, const std::string& name, const std::string& body) const {
    writeFile(below, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + recordOf(name) + "'\n" + body + "\n");
    ASSERT_EQ(chmod(host(below).c_str(), 0755), 0);
  }
  // A setup that records its start and reports success.
  void writeSucceedingSetup(const std::string& below, const std::string& name) const {
    writeSetup(below, name, "printf 'success' > installerror.txt");
  }
  // A version file and a succeeding setup in one package folder.
  void writePackage(const std::string& folder, const std::string& version) const {
    writeFile(folder + "/version.txt", version);
    writeSucceedingSetup(folder + "/setup.exe", folder);
  }

  // Body of a setup that lingers: it starts a process of its own, records both
  // ids, and waits without ever writing a result.
  [[nodiscard]] std::string lingeringSetupBody() const {
    return "sleep 300 &\nprintf '%s %s' $$ $! > '" + root().path() + "/lingering.tmp'\nmv '" + root().path() +
           "/lingering.tmp' '" + lingeringFile() + "'\nwait";
  }
  // The ids a lingering setup recorded, once it got so far: itself, its process.
  [[nodiscard]] std::vector<pid_t> lingeringProcesses() const {
    std::vector<pid_t> ids;
    std::istringstream text(readHostFile(lingeringFile()).value_or(""));
    for (long id = 0; text >> id;) ids.push_back(static_cast<pid_t>(id));
    return ids;
  }
  // Whether a process has ended (or is gone) within 10 s.
  [[nodiscard]] static bool hasEnded(pid_t id) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, id, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    const bool gone = poll(&ended, 1, 10000) == 1;
    close(fd);
    return gone;
  }

  // The record of a setup's start, or nothing when it did not start. The record is
  // written first thing, before the result, so it is complete once a result is read.
  [[nodiscard]] std::optional<SetupRun> runOf(const std::string& name) const {
    const auto text = readHostFile(recordOf(name));
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    SetupRun run;
    std::getline(lines, run.program);
    for (std::string line; std::getline(lines, line);) run.arguments.push_back(line);
    return run;
  }

 private:
  [[nodiscard]] std::string lingeringFile() const { return root().path() + "/lingering"; }
  [[nodiscard]] std::string recordOf(const std::string& name) const {
    std::string file = name;
    for (char& c : file) {
      if (c == '/' || c == ' ') c = '_';
    }
    return root().path() + "/started-" + file;
  }
};

// A window of the calling thread whose messages go to a function (the default
// procedure answers those it does not take).
class HandlerWindow {
 public:
  using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;

  explicit HandlerWindow(Handler handler) : handler_(std::move(handler)) {
    static const bool registered = [] {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = &procedure;
      windowClass.lpszClassName = "PackageTestWindow";
      return RegisterClassA(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    // A child style and no title: the window stays private to this process.
    hwnd_ = CreateWindowExA(0, "PackageTestWindow", "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd_, nullptr);
    SetWindowLongA(hwnd_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  HandlerWindow(const HandlerWindow&) = delete;
  HandlerWindow& operator=(const HandlerWindow&) = delete;
  ~HandlerWindow() { DestroyWindow(hwnd_); }

  [[nodiscard]] HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HandlerWindow*>(GetWindowLongA(hwnd, GWL_USERDATA));
    if (self != nullptr && self->handler_(message, wParam, lParam)) return 1;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

  Handler handler_;
  HWND hwnd_ = nullptr;
};

}  // namespace testsupport
