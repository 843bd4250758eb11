// CFile on Windows: a C runtime descriptor, so that the socket's file calls take
// it as on POSIX; the system enforces the share modes (_sopen_s) and the paths are
// its own.

#include "platform/fs/File.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fs/FileErrors.h"

namespace {

int accessFlags(UINT flags) {
  switch (flags & 0x3) {
    case CFile::modeRead: return _O_RDONLY;
    case CFile::modeWrite: return _O_WRONLY;
    case CFile::modeReadWrite: return _O_RDWR;
    default: return -1;
  }
}

int shareFlags(UINT flags) {
  switch (flags & 0x70) {
    case CFile::shareCompat:
    case CFile::shareExclusive: return _SH_DENYRW;
    case CFile::shareDenyWrite: return _SH_DENYWR;
    case CFile::shareDenyRead: return _SH_DENYRD;
    case CFile::shareDenyNone: return _SH_DENYNO;
    default: return -1;
  }
}

// The system's number for the failure of the last C runtime call: the one it had
// from the system where there was one.
DWORD lastFailure(int error) {
  const unsigned long system = _doserrno;
  return system != 0 ? static_cast<DWORD>(system) : platform::winErrorFromErrno(error);
}

std::string fullPath(LPCSTR fileName) {
  char buffer[MAX_PATH];
  const DWORD length = GetFullPathNameA(fileName, sizeof buffer, buffer, nullptr);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string(fileName);
}

}  // namespace

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
  Abort();
  const auto fail = [&](DWORD code) {
    SetLastError(code);
    if (error != nullptr)
      *error = CFileException(CFileException::OsErrorToException(static_cast<LONG>(code)), static_cast<LONG>(code),
                              fileName);
    return FALSE;
  };
  if (fileName == nullptr || *fileName == '\0') return fail(ERROR_PATH_NOT_FOUND);
  const int access = accessFlags(openFlags);
  const int share = shareFlags(openFlags);
  if (access < 0 || share < 0) return fail(ERROR_INVALID_PARAMETER);
  int flags = access | _O_BINARY | _O_NOINHERIT;
  if ((openFlags & modeCreate) != 0) {
    flags |= _O_CREAT;
    if ((openFlags & modeNoTruncate) == 0) {
      flags |= _O_TRUNC;
      // Truncating needs a descriptor that may write, even for a file opened to read.
      if (access == _O_RDONLY) flags = (flags & ~_O_RDONLY) | _O_RDWR;
    }
  }
  int fd = -1;
  _doserrno = 0;
  const errno_t failed = _sopen_s(&fd, fileName, flags, share, _S_IREAD | _S_IWRITE);
  if (failed != 0 || fd < 0) return fail(lastFailure(failed));
  m_hFile = static_cast<UINT>(fd);
  m_strFileName = CString(fullPath(fileName).c_str());
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  const int fd = descriptor();
  if (count == 0) return 0;
  if (buffer == nullptr) throw CFileException(CFileException::generic, ERROR_INVALID_PARAMETER, m_strFileName);
  auto* bytes = static_cast<char*>(buffer);
  UINT done = 0;
  while (done < count) {
    _doserrno = 0;
    const int got = _read(fd, bytes + done, count - done);
    if (got < 0) throwLastError(errno);
    if (got == 0) break;
    done += static_cast<UINT>(got);
  }
  return done;
}

void CFile::Write(const void* buffer, UINT count) {
  const int fd = descriptor();
  if (count == 0) return;
  if (buffer == nullptr) throw CFileException(CFileException::generic, ERROR_INVALID_PARAMETER, m_strFileName);
  const auto* bytes = static_cast<const char*>(buffer);
  UINT done = 0;
  while (done < count) {
    _doserrno = 0;
    const int put = _write(fd, bytes + done, count - done);
    if (put < 0) throwLastError(errno);
    if (put == 0) throwLastError(ENOSPC);
    done += static_cast<UINT>(put);
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  const int fd = descriptor();
  int whence = SEEK_SET;
  switch (from) {
    case begin: whence = SEEK_SET; break;
    case current: whence = SEEK_CUR; break;
    case end: whence = SEEK_END; break;
    default: throw CFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFileName);
  }
  _doserrno = 0;
  const long long position = _lseeki64(fd, offset, whence);
  if (position < 0) {
    if (errno == EINVAL) throw CFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK, m_strFileName);
    throwLastError(errno);
  }
  return static_cast<ULONGLONG>(position);
}

ULONGLONG CFile::GetLength() const {
  _doserrno = 0;
  const long long length = _filelengthi64(descriptor());
  if (length < 0) throwLastError(errno);
  return static_cast<ULONGLONG>(length);
}

ULONGLONG CFile::GetPosition() const {
  _doserrno = 0;
  const long long position = _telli64(descriptor());
  if (position < 0) throwLastError(errno);
  return static_cast<ULONGLONG>(position);
}

void CFile::Flush() {
  if (m_hFile == hFileNull) return;
  _doserrno = 0;
  // A descriptor that is no disk file (a pipe) has nothing to put on a disk.
  if (_commit(static_cast<int>(m_hFile)) != 0 && errno != EBADF) throwLastError(errno);
}

void CFile::Close() {
  if (m_hFile == hFileNull) return;
  const int fd = static_cast<int>(m_hFile);
  m_hFile = hFileNull;
  _doserrno = 0;
  if (_close(fd) != 0) throwLastError(errno);
}

void CFile::Abort() noexcept {
  if (m_hFile == hFileNull) return;
  _close(static_cast<int>(m_hFile));
  m_hFile = hFileNull;
}

CString CFile::GetFileName() const {
  const std::string path(m_strFileName.GetString());
  const std::size_t slash = path.find_last_of("\\/");
  return CString(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
}

void CFile::throwLastError(int error) const {
  const DWORD code = lastFailure(error);
  throw CFileException(CFileException::OsErrorToException(static_cast<LONG>(code)), static_cast<LONG>(code),
                       m_strFileName);
}

int CFile::descriptor() const {
  if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
  return static_cast<int>(m_hFile);
}
