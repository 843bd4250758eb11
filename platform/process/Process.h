#pragma once

// Processes: starting programs, opening running processes, and their exit codes.
//
// A process handle is a kernel object over a process descriptor: it is signalled
// from the moment the process ends, so WaitForSingleObject on it blocks in the
// kernel until then or its exact limit, and CloseHandle releases it. A child whose
// handles are all closed before it ends is reaped by the platform; no zombie stays.

#include "platform/WinTypes.h"
#include "platform/sync/Thread.h"  // STILL_ACTIVE

inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001F0FFF;

// The program leads a process group of its own, so that a signal meant for the
// caller's group (Ctrl-C at its terminal) does not reach it, and
// platform::terminateProcessGroup can end it with everything it started.
inline constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
// CREATE_SUSPENDED (platform/sync/Thread.h) is the other flag supported: the
// process exists, with its id and its group, but runs nothing of the program until
// ResumeThread on its thread handle (which returns 1 once the program runs, or
// (DWORD)-1 with ERROR_BAD_EXE_FORMAT or ERROR_ACCESS_DENIED when it cannot). Unlike
// the platform's, such a process ends, unrun, when every handle on it is closed
// first or when this process ends: nothing it would do can happen unknown to the
// caller.

inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_DIRECTORY = 267;

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts a program. Any thread; it does not wait for the program.
//
// With no application name, the command line names the program by its first word
// (see CommandLine.h: a quoted name, else up to a blank; an unquoted path with
// blanks is tried up to each blank in turn), a Windows path of this machine or a
// host path; a bare name is looked for in the current directory and on PATH, and
// ".exe" is assumed for a name without an extension (see ProgramSearch.h). With an
// application name, that file exactly is the program, and the command line after
// its first word gives the arguments. The program gets its host
// path as argv[0] and the arguments split by the platform's rules; the caller's
// current directory (or `currentDirectory`, a path of this machine); the caller's
// environment (or the block given) with BRISVANE_ROOT set to the machine root; the
// standard streams 0, 1 and 2, and with `inheritHandles` FALSE no other descriptor.
//
// The security attributes and start-up record are accepted as they are (a start-up
// record is required); the creation flags are CREATE_NEW_PROCESS_GROUP and
// CREATE_SUSPENDED, or 0. The handles in
// `information` are the process's and its first thread's (which is the process:
// waiting on it waits for the process); both must be closed.
//
// FALSE with the last error: ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a
// program that does not exist, ERROR_ACCESS_DENIED for a file that is not an
// executable program, ERROR_BAD_EXE_FORMAT for one the system cannot run,
// ERROR_DIRECTORY for a current directory that does not exist, ERROR_NOT_SUPPORTED
// for other creation flags, ERROR_INVALID_PARAMETER for missing records or command line.
BRISVANE_API BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                                 LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                                 LPPROCESS_INFORMATION information);

// A handle on a running process of this machine, whoever started it. The access
// and inheritance asked for are accepted as they are. Null with
// ERROR_INVALID_PARAMETER when no process has that id. Any thread.
BRISVANE_API HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

// STILL_ACTIVE while the process runs, then the code it exited with (128 + the
// signal's number for a process killed by a signal). A process this one did not
// start can be seen to end, but its code is not known: FALSE with
// ERROR_NOT_SUPPORTED once it has ended. FALSE with ERROR_INVALID_HANDLE for a
// handle that is not a process's. Any thread; never waits.
BRISVANE_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
