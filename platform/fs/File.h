#pragma once

// CFile: an open file, with the platform's open modes and share modes.
//
// Paths are Windows paths (see PathMapping.h). Share modes hold between the CFiles
// of this process, and an open that denies writing (shareExclusive, shareCompat,
// shareDenyWrite) or reading (shareExclusive, shareCompat, shareDenyRead) also fails
// while another process has the file open for writing (or reading). A file created
// with a program's name (".exe", ".com", ".bat", ".cmd") is made executable. As on
// the platform, a read-only file (owner write bit clear) is not opened for writing,
// not even by root. Descriptors are not inherited by child processes.
//
// Failures of Read, Write, Seek, GetLength, GetPosition, Flush, Close and of the
// opening constructor throw CFileException by value; Open reports through its
// result and the optional exception object. The destructor closes the file and
// never throws. One object is used by one thread at a time.

#include <optional>

#include "platform/WinTypes.h"
#include "platform/fs/FileException.h"
#if !defined(_WIN32)
#include "platform/fs/ShareLock.h"
#endif
#include "platform/text/String.h"

class BRISVANE_API CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
    // This platform's own: the open fails when the file's own name is a symbolic
    // link, so nothing is read or written through a link planted in its place.
    modeNoFollow = 0x01000000,
  };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
  static constexpr UINT hFileNull = static_cast<UINT>(-1);

  CFile() noexcept = default;
  CFile(LPCSTR fileName, UINT openFlags);  // throws CFileException when it cannot open
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile();

  // Opens the file (closing any file this object still had open). On failure returns
  // FALSE, sets the thread's last error and fills *error when given.
  BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);

  // Reads up to count bytes; fewer only at the end of the file.
  UINT Read(void* buffer, UINT count);
  // Writes all count bytes.
  void Write(const void* buffer, UINT count);
  // Returns the new position.
  ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin();
  ULONGLONG SeekToEnd();
  [[nodiscard]] ULONGLONG GetLength() const;
  [[nodiscard]] ULONGLONG GetPosition() const;
  // Puts what was written onto the disk.
  void Flush();
  // Close reports a failure of the close itself; Abort ignores every failure.
  void Close();
  void Abort() noexcept;

  // The full Windows path as given to Open ("C:\TmpDown\a.txt"), and its last part.
  [[nodiscard]] CString GetFilePath() const;
  [[nodiscard]] CString GetFileName() const;

  UINT m_hFile = hFileNull;  // the host file descriptor while open

 private:
  [[noreturn]] void throwLastError(int error) const;
  [[nodiscard]] int descriptor() const;

  CString m_strFileName;
#if !defined(_WIN32)
  std::optional<platform::ShareLock> m_share;  // on Windows the system holds the share modes
#endif
};
