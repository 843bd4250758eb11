#pragma once

// CFileException: what a failed file operation reports.
//
// Thrown by value (catch it by const reference), where the class library throws a
// pointer to a heap object: the thrower keeps no ownership rule to get wrong.

#include "platform/WinTypes.h"
#include "platform/text/String.h"

class BRISVANE_API CFileException {
 public:
  enum {
    none,
    generic,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  explicit CFileException(int cause = none, LONG osError = -1, LPCSTR fileName = nullptr);

  // The cause for a platform error number, and for a C runtime errno value.
  [[nodiscard]] static int OsErrorToException(LONG osError) noexcept;
  [[nodiscard]] static int ErrnoToException(int error) noexcept;
  [[noreturn]] static void ThrowOsError(LONG osError, LPCSTR fileName = nullptr);

  // Writes a sentence naming the file and the cause into buffer (cut to fit, always
  // terminated); FALSE when there is no room at all. *helpContext gets 0.
  BOOL GetErrorMessage(LPSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const;

  int m_cause;
  LONG m_lOsError;  // the platform's error number, -1 when there is none
  CString m_strFileName;
};
