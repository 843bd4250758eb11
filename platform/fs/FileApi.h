#pragma once

// The platform's calls on files and folders by name. Paths are Windows paths (see
// PathMapping.h). Each call returns FALSE (or the documented failure value) and
// sets the thread's last error on failure. A read-only entry (owner write bit
// clear) is refused for deletion and as a copy's destination, also for root, as
// the platform refuses it. Any thread.

#include "platform/WinTypes.h"
#include "platform/fs/FileAttributes.h"

// Refuses folders and read-only files (5).
BRISVANE_API BOOL DeleteFileA(LPCSTR fileName);
// Removes an empty folder; refuses a read-only one (5), one that holds anything
// (145) and a drive's root (5).
BRISVANE_API BOOL RemoveDirectoryA(LPCSTR pathName);
// One level: fails on an existing entry (183) and when the parent is missing (3).
// The security attributes are not used.
BRISVANE_API BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// Copies the bytes, the permission bits (read-only and executable included) and
// the modification time. An existing destination is replaced only after the whole
// copy is made, so a failed copy leaves it as it was; with failIfExists it is not
// replaced at all (80). A read-only or folder destination is refused (5). A new
// destination is written in place and removed again when the copy fails.
BRISVANE_API BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
// Renames a file or folder; fails when the destination exists (183). A file moves
// between file systems by copy and delete.
BRISVANE_API BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);
// Puts every byte written to the open file, and its size, onto the disk. The handle
// is a CFile's m_hFile (a host file descriptor here), as the class library passes
// it. The file's entry in its folder is the folder's: see FolderSync.h.
BRISVANE_API BOOL FlushFileBuffers(HANDLE file);
// INVALID_FILE_ATTRIBUTES when the entry is missing.
BRISVANE_API DWORD GetFileAttributesA(LPCSTR fileName);
// Only FILE_ATTRIBUTE_READONLY has an effect: set, it clears every write bit;
// clear, it gives the owner the write bit back.
BRISVANE_API BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes);
// The current directory as a Windows path when it lies in a drive folder, else as
// the host path. Returns the length copied (without the terminator), or the size
// needed (with it) when the buffer is too small, or 0 on failure.
BRISVANE_API DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
// Changes the process's current directory (shared by every thread).
BRISVANE_API BOOL SetCurrentDirectoryA(LPCSTR pathName);
