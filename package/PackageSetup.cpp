// The package's setup run and the library's message-dispatching wait.

#include <poll.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/process/Process.h"
#include "platform/process/ProcessGroup.h"
#include "platform/sync/Clock.h"
#include "platform/sync/KernelObject.h"
#include "platform/sync/Wait.h"
#include "platform/window/Pump.h"
#include "platform/window/Window.h"

namespace {

constexpr const char* kSetupProgram = "setup.exe";
constexpr const char* kSetupSubFolder = "data1";
constexpr const char* kCheckSwitches = " /p /a /l /s";
constexpr const char* kInstallSwitches = " /a /l /s";
constexpr const char* kResultFile = "installerror.txt";
constexpr const char* kSuccessText = "success";
constexpr unsigned kPollInterval = 500;
constexpr UINT kResultBytes = 10;
// Read for the report of a failed run only: the outcome is decided on the first ten.
constexpr UINT kReportBytes = 200;

// The two handles of a started setup. A setup that is given up on (its time is
// up, the site is told to stop, it ended without a result) is ended together with
// every process it started, before the caller restores or reports anything: none
// of them may go on writing into folders the site is about to restore or delete.
class ProcessHandles {
 public:
  ProcessHandles() = default;
  ProcessHandles(const ProcessHandles&) = delete;
  ProcessHandles& operator=(const ProcessHandles&) = delete;
  ~ProcessHandles() {
    if (givenUp && information.hProcess != nullptr) {
      platform::terminateProcessGroup(information.hProcess, kEndLimit);
    }
    if (information.hThread != nullptr) CloseHandle(information.hThread);
    if (information.hProcess != nullptr) CloseHandle(information.hProcess);
  }

  PROCESS_INFORMATION information{};
  bool givenUp = true;  // cleared once the setup has delivered its result

 private:
  // SIGKILL cannot be refused; this bounds only a system too busy to deliver it.
  static constexpr DWORD kEndLimit = 5000;
};

// A result left by an earlier run must never pass for this run's: true once none
// is left in the current directory.
bool removeStaleResult() {
  CFile stale;
  if (stale.Open(kResultFile, CFile::modeRead | CFile::shareDenyNone)) {
    stale.Abort();
    DeleteFileA(kResultFile);
  }
  return GetFileAttributesA(kResultFile) == INVALID_FILE_ATTRIBUTES;
}

// The command line names the program in quotes, so that a folder with blanks in its
// path is not read as a shorter program name followed by arguments.
std::optional<std::string> commandLineFor(const CString& folder, int flag) {
  // A quote in the path would end the quoted name early and name another program.
  if (folder.Find('"') >= 0) return std::nullopt;
  std::string line = "\"";
  line += folder.View();
  line += "\\";
  line += kSetupProgram;
  line += "\"";
  line += flag != 0 ? kCheckSwitches : kInstallSwitches;
  return line;
}

// In a process group of its own: a signal meant for the host (Ctrl-C at its
// terminal) must not end the setup behind the host's back. Started suspended, so
// that whoever must know of it does before it runs (a setup that the host does
// not let run ends unrun, with the handles).
bool startSetup(std::string commandLine, ProcessHandles& started, const CPackageManager::SetupStarted& told) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                     nullptr, nullptr, &startup, &started.information) == FALSE) {
    return false;
  }
  if (told && !told(started.information.hProcess)) return false;
  return ResumeThread(started.information.hThread) != static_cast<DWORD>(-1);
}

enum class Pause { Over, SetupEnded, StopRequested };

// One pause of the result-file wait: Delay, except that it ends as soon as the setup
// process has ended, and on a stop request (WM_QUIT), which stays posted for the
// thread's own loop. The process descriptor is polled, not reaped, so that its
// group can still be ended by the leader's id.
Pause pauseForResult(HANDLE process, bool processEnded, unsigned milliseconds) {
  const std::shared_ptr<platform::KernelObject> setup = platform::lookupHandle(process);
  const pollfd ended{processEnded || !setup ? -1 : setup->pollFd(), POLLIN, 0};
  platform::QueueWaitOptions options;
  options.keepQuit = true;
  options.descriptors = std::span<const pollfd>(&ended, 1);
  switch (platform::waitOnQueue(platform::deadlineAfter(milliseconds), options).kind) {
    case platform::QueueWaitEnd::Kind::Quit:
      return Pause::StopRequested;
    case platform::QueueWaitEnd::Kind::Ready:
    case platform::QueueWaitEnd::Kind::Failed:
      return Pause::SetupEnded;
    default:
      return Pause::Over;
  }
}

struct SetupResult {
  CString decisive;  // the first ten bytes up to a NUL, lower-cased
  CString text;      // the start of the file as written, for a report
};

// The setup's result, taken and deleted once the file can be opened without sharing:
// a setup that still writes it holds it open, and such an open fails until it closes.
std::optional<SetupResult> takeResult() {
  CFile file;
  if (!file.Open(kResultFile, CFile::modeRead | CFile::shareExclusive)) return std::nullopt;
  std::array<char, kReportBytes> bytes{};
  UINT got = 0;
  try {
    got = file.Read(bytes.data(), kReportBytes);
  } catch (const CFileException&) {
    got = 0;  // an unreadable result is no success
  }
  const CString path = file.GetFilePath();
  file.Abort();
  DeleteFileA(path);
  const std::string_view read(bytes.data(), got);
  const std::string_view first = read.substr(0, kResultBytes);
  SetupResult result{CString(first.substr(0, first.find('\0'))), CString(read.substr(0, read.find('\0')))};
  result.decisive.MakeLower();
  return result;
}

}  // namespace

long CPackageManager::SetupExec(int flag, int timeout) { return SetupExec(flag, timeout, SetupStarted()); }

long CPackageManager::SetupExec(int flag, int timeout, const SetupStarted& told) {
  setupReport.Empty();
  const bool resultCleared = removeStaleResult();

  if (packageDir.FindDir(kSetupSubFolder) == brisvane::kNoSuchFolder) {
    if (packageDir.FindFile("", kSetupProgram) == brisvane::kNoSuchFile) {
      setupDir.Empty();
      setupReport = "the package has neither a data1 folder nor a setup.exe";
      return brisvane::kNoSetupProgram;
    }
    setupDir = packageDir.GetSelectedDirPath();
  } else {
    setupDir = packageDir.GetSelectedDirPath() + "\\" + kSetupSubFolder;
  }

  if (!resultCleared) {
    setupReport = "an earlier installerror.txt cannot be removed";
    return brisvane::kSetupFailed;
  }
  // A stop request that came before the start (during the backup, say) starts
  // nothing: a setup begun only to be ended at once would gain nothing.
  if (MSG quit; PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
    setupReport = "it was not started: a stop request came first";
    return brisvane::kSetupFailed;
  }
  std::optional<std::string> commandLine = commandLineFor(setupDir, flag);
  ProcessHandles started;
  if (!commandLine || !startSetup(std::move(*commandLine), started, told)) {
    setupReport = "the setup program cannot be started";
    return brisvane::kSetupNotStarted;
  }

  // Counted in 64 bits: a time-out near the top of int must not overflow the sum.
  bool processEnded = false;
  for (std::int64_t elapsed = 0;; elapsed += kPollInterval) {
    if (const std::optional<SetupResult> result = takeResult()) {
      started.givenUp = false;
      if (result->decisive == kSuccessText) return brisvane::kOk;
      setupReport = "its installerror.txt reads \"" + result->text + "\"";
      return brisvane::kSetupFailed;
    }
    // A setup that has ended can no longer write its result; one that a process it
    // left behind still holds open is waited for as long as the time allows.
    if (processEnded && GetFileAttributesA(kResultFile) == INVALID_FILE_ATTRIBUTES) {
      setupReport = "it ended without writing installerror.txt";
      return brisvane::kSetupFailed;
    }
    if (elapsed >= timeout) {
      setupReport.Format("it wrote no installerror.txt within %d ms and was ended", timeout);
      return brisvane::kSetupFailed;
    }
    switch (pauseForResult(started.information.hProcess, processEnded, kPollInterval)) {
      case Pause::StopRequested:
        setupReport = "it was ended on a stop request";
        return brisvane::kSetupFailed;
      case Pause::SetupEnded:
        processEnded = true;
        break;
      case Pause::Over:
        break;
    }
  }
}

void CPackageManager::Delay(unsigned milliseconds) {
  // Counted in ticks, as the caller counts: over once more than `milliseconds` passed.
  // A stop request (WM_QUIT) ends the wait early and stays posted, so that every
  // wait above this one, and the thread's own loop, sees it too.
  platform::PumpOptions options;
  options.keepQuit = true;
  const DWORD start = GetTickCount();
  for (DWORD passed = 0; passed <= milliseconds; passed = GetTickCount() - start) {
    // Up to the first tick past the end; INFINITE - 1 at most, so it stays a limit.
    const std::uint64_t left = std::uint64_t{milliseconds} - passed + 1;
    const DWORD limit = left < INFINITE ? static_cast<DWORD>(left) : INFINITE - 1;
    if (platform::pumpMessages(platform::deadlineAfter(limit), options) == platform::PumpResult::Quit) return;
  }
}
