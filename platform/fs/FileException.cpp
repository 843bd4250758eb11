/*
 * Sorts platform error numbers into a small set of causes and words each cause as a sentence. An
 * errno value first becomes a platform number, then goes through the same switch, so both routes
 * agree. ThrowOsError keeps the original number beside the cause, and GetErrorMessage later builds
 * its text from the cause and file name alone.
 */
#include "platform/fs/FileException.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs/FileErrors.h"

namespace {

// Each sentence, the default included, must hold one %s, because GetErrorMessage replaces it
// without checking that it was found.
const char* messageFor(int cause) {
  switch (cause) {
    case CFileException::none: return "No error occurred while accessing %s.";
    case CFileException::fileNotFound: return "%s was not found.";
    case CFileException::badPath: return "%s names a path that does not exist.";
    case CFileException::tooManyOpenFiles: return "%s could not be opened: too many files are open.";
    case CFileException::accessDenied: return "Access to %s was denied.";
    case CFileException::invalidFile: return "%s is not open.";
    case CFileException::removeCurrentDir: return "%s is the current directory and cannot be removed.";
    case CFileException::directoryFull: return "%s could not be created: the directory is full.";
    case CFileException::badSeek: return "A seek on %s failed.";
    case CFileException::hardIO: return "A hardware error occurred while accessing %s.";
    case CFileException::sharingViolation: return "%s is in use by another program.";
    case CFileException::lockViolation: return "A locked region of %s could not be accessed.";
    case CFileException::diskFull: return "The disk is full; %s could not be written.";
    case CFileException::endOfFile: return "An attempt was made to access %s past its end.";
    default: return "An unexpected error occurred while accessing %s.";
  }
}

}  // namespace

CFileException::CFileException(int cause, LONG osError, LPCSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

int CFileException::OsErrorToException(LONG osError) noexcept {
  // The default -1 becomes the largest DWORD here, matches no case and so gives generic.
  switch (static_cast<DWORD>(osError)) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_GEN_FAILURE: return hardIO;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return generic;
  }
}

int CFileException::ErrnoToException(int error) noexcept {
  // No path is known here, so ENOENT is fileNotFound even when the folder is missing; ENOTDIR
  // still ends as badPath.
  return OsErrorToException(static_cast<LONG>(platform::winErrorFromErrno(error)));
}

void CFileException::ThrowOsError(LONG osError, LPCSTR fileName) {
  throw CFileException(OsErrorToException(osError), osError, fileName);
}

BOOL CFileException::GetErrorMessage(LPSTR buffer, UINT maxLength, UINT* helpContext) const {
  // Set before the buffer is checked, so the caller gets 0 even when the call returns FALSE.
  if (helpContext != nullptr) *helpContext = 0;
  // A zero maxLength must stop here, since maxLength - 1 below would wrap round to a huge length.
  if (buffer == nullptr || maxLength == 0) return FALSE;
  const char* name = m_strFileName.IsEmpty() ? "an unnamed file" : m_strFileName.GetString();
  std::string text(messageFor(m_cause));
  text.replace(text.find("%s"), 2, name);
  // One byte is kept for the terminator: with maxLength 10, "a.txt was not found." is cut to the
  // nine bytes "a.txt was".
  const std::size_t length = std::min<std::size_t>(text.size(), maxLength - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return TRUE;
}
