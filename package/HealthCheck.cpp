#include "package/HealthCheck.h"

#include <poll.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/FileAttributes.h"
#include "platform/process/Process.h"
#include "platform/process/ProcessGroup.h"
#include "platform/sync/Clock.h"
#include "platform/sync/KernelObject.h"
#include "platform/sync/Wait.h"
#include "platform/window/Pump.h"

namespace brisvane {

namespace {

constexpr const char* kHealthProgram = "health.exe";
constexpr const char* kSubFolder = "data1";
constexpr const char* kReportFile = "healthreport.txt";
constexpr UINT kReportBytes = 200;
// SIGKILL cannot be refused; this bounds only a system too busy to deliver it.
constexpr DWORD kEndLimit = 5000;

bool isFolder(const CString& path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isFile(const CString& path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where setup.exe is looked for, health.exe is too.
CString programPath(CString folder) {
  folder.TrimRight('\\');
  if (isFolder(folder + "\\" + kSubFolder)) folder += CString("\\") + kSubFolder;
  return folder + "\\" + kHealthProgram;
}

// The report's first line; the file is removed, so that it never passes for a later run's.
CString takeReport() {
  CFile file;
  if (!file.Open(kReportFile, CFile::modeRead | CFile::shareDenyNone)) return CString();
  std::array<char, kReportBytes> bytes{};
  UINT got = 0;
  try {
    got = file.Read(bytes.data(), kReportBytes);
  } catch (const CFileException&) {
    got = 0;
  }
  file.Abort();
  DeleteFileA(kReportFile);
  std::string_view line(bytes.data(), got);
  line = line.substr(0, line.find_first_of(std::string_view("\r\n\0", 3)));
  return CString(line);
}

// Closes the handles; ends the group first, so that nothing it started goes on
// touching the product the site may be about to restore.
class HealthProcess {
 public:
  HealthProcess() = default;
  HealthProcess(const HealthProcess&) = delete;
  HealthProcess& operator=(const HealthProcess&) = delete;
  ~HealthProcess() {
    endGroup();
    if (information.hProcess != nullptr) CloseHandle(information.hProcess);
    if (information.hThread != nullptr) CloseHandle(information.hThread);
  }
  // Once only, and before anything reaps the leader: after that its id may name
  // another process's group.
  void endGroup() {
    if (information.hProcess == nullptr || groupEnded_) return;
    platform::terminateProcessGroup(information.hProcess, kEndLimit);
    groupEnded_ = true;
  }
  PROCESS_INFORMATION information{};

 private:
  bool groupEnded_ = false;
};

enum class Ending { Ended, TimeUp, StopRequested };

// Polls the process's descriptor, without reaping it, so that its group can still
// be ended by the leader's id.
Ending waitForEnd(HANDLE process, DWORD limitMs) {
  const std::shared_ptr<platform::KernelObject> object = platform::lookupHandle(process);
  if (!object) return Ending::Ended;
  const pollfd ended{object->pollFd(), POLLIN, 0};
  platform::QueueWaitOptions options;
  options.keepQuit = true;
  options.descriptors = std::span<const pollfd>(&ended, 1);
  const platform::Deadline deadline = platform::deadlineAfter(limitMs);
  for (;;) {
    switch (platform::waitOnQueue(deadline, options).kind) {
      case platform::QueueWaitEnd::Kind::Ready:
      case platform::QueueWaitEnd::Kind::Failed:
        return Ending::Ended;
      case platform::QueueWaitEnd::Kind::Quit:
        return Ending::StopRequested;
      case platform::QueueWaitEnd::Kind::Deadline:
        return Ending::TimeUp;
      default:
        break;  // a message was dispatched: wait on
    }
  }
}

HealthCheckOutcome failed(const CString& words) { return {HealthCheckOutcome::Kind::Failed, words}; }

}  // namespace

HealthCheckOutcome runHealthCheck(const CString& packageFolder, DWORD limitMs) {
  const CString program = programPath(packageFolder);
  if (!isFile(program)) return {};
  DeleteFileA(kReportFile);
  if (GetFileAttributesA(kReportFile) != INVALID_FILE_ATTRIBUTES) {
    return failed("an earlier healthreport.txt cannot be removed");
  }
  // Quoted, as setup's: a folder with blanks must not be read as a shorter name.
  if (program.Find('"') >= 0) return failed("the health program's path holds a quote");
  std::string commandLine = "\"" + std::string(program.View()) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  HealthProcess started;
  if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                     &startup, &started.information) == FALSE) {
    return failed("the health program cannot be started");
  }
  const Ending ending = waitForEnd(started.information.hProcess, limitMs);
  // Whatever it left running ends before its exit code is read (which reaps it).
  started.endGroup();
  const CString words = takeReport();
  const CString said = words.IsEmpty() ? CString() : CString(": \"") + words + "\"";
  if (ending == Ending::TimeUp) {
    CString why;
    why.Format("it did not end within %lu s and was ended", static_cast<unsigned long>(limitMs / 1000));
    return failed(why + said);
  }
  if (ending == Ending::StopRequested) return failed("it was ended on a stop request" + said);
  DWORD exitCode = 0;
  if (GetExitCodeProcess(started.information.hProcess, &exitCode) == FALSE) {
    return failed("its exit code cannot be read" + said);
  }
  if (exitCode != 0) {
    CString why;
    why.Format("it exited with code %lu", static_cast<unsigned long>(exitCode));
    return failed(why + said);
  }
  return {HealthCheckOutcome::Kind::Passed, words};
}

}  // namespace brisvane
