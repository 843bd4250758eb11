#include "platform/process/Process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/MachineRoot.h"
#include "platform/fs/PathMapping.h"
#include "platform/process/ChildEnvironment.h"
#include "platform/process/CommandLine.h"
#include "platform/process/ProcessObject.h"
#include "platform/process/ProgramSearch.h"
#include "platform/process/Spawn.h"
#include "platform/sync/KernelObject.h"
#include "platform/sync/LastError.h"

namespace {

// The arguments are a view into the caller's command line, which must stay alive and unchanged
// until they have been split.
struct Program {
  std::string hostPath;
  std::string_view arguments;  // the command line after the program's name
};

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Turns the errno of a failed spawn into a last error; values not listed count as access denied.
DWORD errorOfSpawn(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
  }
}

// The program the command line names: the first reading of its name that is a
// program, else the error of the first reading.
std::optional<Program> programOf(std::string_view commandLine, DWORD& error) {
  const auto readings = platform::programNameReadings(commandLine);
  if (readings.empty()) {
    error = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  error = 0;
  for (const auto& reading : readings) {
    auto found = platform::findProgram(reading.name, platform::ProgramNameFrom::CommandLine);
    if (!found.hostPath.empty()) return Program{std::move(found.hostPath), commandLine.substr(reading.argumentsAt)};
    // Only the first failure is kept: if neither C:\a nor C:\a b is found, the caller gets the
    // error for C:\a.
    if (error == 0) error = found.error;
  }
  return std::nullopt;
}

// Uses the first reading only, because the application name has already settled the program. An
// unquoted first word therefore ends at its first blank, and an empty line gives no arguments.
std::string_view afterProgramName(std::string_view commandLine) {
  const auto readings = platform::programNameReadings(commandLine);
  return readings.empty() ? std::string_view() : commandLine.substr(readings.front().argumentsAt);
}

bool isFolder(const std::string& hostPath) {
  struct stat info {};
  return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                    LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION information) {
  if (startupInfo == nullptr || information == nullptr || (applicationName == nullptr && commandLine == nullptr)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if ((creationFlags & ~(CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED)) != 0) return fail(ERROR_NOT_SUPPORTED);
  const std::string_view line = commandLine != nullptr ? std::string_view(commandLine) : std::string_view();

  Program program;
  if (applicationName != nullptr) {
    auto found = platform::findProgram(applicationName, platform::ProgramNameFrom::ApplicationName);
    if (found.hostPath.empty()) return fail(found.error);
    program = Program{std::move(found.hostPath), afterProgramName(line)};
  } else {
    DWORD error = 0;
    auto found = programOf(line, error);
    if (!found) return fail(error);
    program = std::move(*found);
  }

  platform::SpawnRequest request;
  request.program = program.hostPath;
  request.arguments.push_back(program.hostPath);
  for (std::string& argument : platform::splitArguments(program.arguments)) {
    request.arguments.push_back(std::move(argument));
  }
  request.environment = platform::childEnvironment(static_cast<const char*>(environment), platform::machineRoot());
  if (currentDirectory != nullptr) {
    request.directory = platform::toHostPath(currentDirectory);
    if (!isFolder(request.directory)) return fail(ERROR_DIRECTORY);
  }
  request.inheritDescriptors = inheritHandles != FALSE;
  request.ownProcessGroup = (creationFlags & CREATE_NEW_PROCESS_GROUP) != 0;
  request.suspended = (creationFlags & CREATE_SUSPENDED) != 0;

  platform::SpawnResult started = platform::spawnProgram(request);
  if (started.pid < 0) return fail(errorOfSpawn(started.error));
  auto process = platform::ProcessObject::forChild(started.pid, std::move(started.gate), std::move(started.execReport));
  if (!process) {
    // A child nobody could wait for must not run on: stop it and collect it now.
    ::kill(started.pid, SIGKILL);
    while (::waitpid(started.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  information->hThread = platform::registerHandle(process->share());
  information->hProcess = platform::registerHandle(std::move(process));
  information->dwProcessId = static_cast<DWORD>(started.pid);
  information->dwThreadId = static_cast<DWORD>(started.pid);  // a process's first thread has its id
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  // An id of 0, or one that is negative as a pid_t, is refused by open, which returns null as it
  // does for an id it cannot open.
  auto process = platform::ProcessObject::open(static_cast<pid_t>(processId));
  if (!process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return platform::registerHandle(std::move(process));
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  // The cast gives null for a handle of another kind of object, so that case and an unknown handle
  // both end in ERROR_INVALID_HANDLE.
  auto object = std::dynamic_pointer_cast<platform::ProcessObject>(platform::lookupHandle(process));
  if (!object || exitCode == nullptr) return fail(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  // For a child, this check also reaps it and stores its code, which exitCode() then returns: 3
  // after exit(3), 137 after SIGKILL (128 + 9).
  if (!object->ended()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  const auto code = object->exitCode();
  // The end was seen but no code was collected, as for a process that is not a child of this one.
  if (!code) return fail(ERROR_NOT_SUPPORTED);
  *exitCode = *code;
  return TRUE;
}
