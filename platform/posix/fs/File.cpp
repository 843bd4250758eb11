#include "platform/fs/File.h"

#include "platform/fs/FileApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/fs/CreationModes.h"
#include "platform/fs/FileErrors.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/ProgramName.h"
#include "platform/sync/LastError.h"
#include "platform/sync/UniqueFd.h"

namespace {

struct OpenMode {
  bool read;
  bool write;
  bool denyRead;
  bool denyWrite;
};

std::optional<OpenMode> decodeFlags(UINT flags) {
  OpenMode mode{};
  switch (flags & 0x3) {
    case CFile::modeRead: mode.read = true; break;
    case CFile::modeWrite: mode.write = true; break;
    case CFile::modeReadWrite: mode.read = mode.write = true; break;
    default: return std::nullopt;
  }
  switch (flags & 0x70) {
    case CFile::shareCompat:
    case CFile::shareExclusive: mode.denyRead = mode.denyWrite = true; break;
    case CFile::shareDenyWrite: mode.denyWrite = true; break;
    case CFile::shareDenyRead: mode.denyRead = true; break;
    case CFile::shareDenyNone: break;
    default: return std::nullopt;
  }
  return mode;
}

int accessFlags(bool read, bool write) {
  if (read && write) return O_RDWR;
  return write ? O_WRONLY : O_RDONLY;
}

struct OpenedFile {
  platform::UniqueFd fd;
  bool created;
};

// Opens hostPath, creating it when asked; tells whether this call created it. On
// failure errno says why.
std::optional<OpenedFile> openDescriptor(const std::string& hostPath, int access, bool create, mode_t createMode) {
  const int flags = access | O_CLOEXEC | O_NOCTTY;
  if (!create) {
    platform::UniqueFd fd(open(hostPath.c_str(), flags));
    if (!fd) return std::nullopt;
    return OpenedFile{std::move(fd), false};
  }
  // Another process may create or remove the file between the two opens; a few
  // rounds settle it.
  for (int round = 0; round < 8; ++round) {
    platform::UniqueFd fresh(open(hostPath.c_str(), flags | O_CREAT | O_EXCL, createMode));
    if (fresh) return OpenedFile{std::move(fresh), true};
    if (errno != EEXIST) return std::nullopt;
    platform::UniqueFd existing(open(hostPath.c_str(), flags));
    if (existing) return OpenedFile{std::move(existing), false};
    if (errno != ENOENT) return std::nullopt;
  }
  return std::nullopt;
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
  const std::optional<OpenMode> mode = decodeFlags(openFlags);
  if (!mode) return fail(ERROR_INVALID_PARAMETER);

  const std::string hostPath = platform::toHostPath(fileName);
  const bool create = (openFlags & modeCreate) != 0;
  const bool truncate = create && (openFlags & modeNoTruncate) == 0;
  const bool program = platform::isProgramName(platform::splitLastComponent(hostPath).second);
  // Truncating needs a descriptor that may write, even for a file opened to read.
  const int noFollow = (openFlags & modeNoFollow) != 0 ? O_NOFOLLOW : 0;
  std::optional<OpenedFile> opened = openDescriptor(hostPath, accessFlags(mode->read, mode->write || truncate) | noFollow,
                                                    create, program ? platform::kProgramMode : platform::kFileMode);
  if (!opened) return fail(platform::winErrorFromErrno(errno, hostPath));

  struct stat info {};
  if (fstat(opened->fd.get(), &info) != 0) return fail(platform::winErrorFromErrno(errno));
  if (S_ISDIR(info.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if ((mode->write || truncate) && !opened->created && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
    return fail(ERROR_ACCESS_DENIED);
  }
  std::optional<platform::ShareLock> share = platform::ShareLock::acquire(
      {info.st_dev, info.st_ino, mode->read, mode->write, mode->denyRead, mode->denyWrite, !opened->created});
  if (!share) return fail(ERROR_SHARING_VIOLATION);
  if (truncate && !opened->created && ftruncate(opened->fd.get(), 0) != 0) {
    return fail(platform::winErrorFromErrno(errno));
  }
  if (create && program && !opened->created) {
    // Best effort: a file of another owner keeps its mode.
    (void)fchmod(opened->fd.get(), platform::executableMode(info.st_mode & 07777));
  }

  m_hFile = static_cast<UINT>(opened->fd.release());
  m_share = std::move(share);
  m_strFileName = CString(platform::toFullWindowsPath(fileName));
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  const int fd = descriptor();
  if (count == 0) return 0;
  if (buffer == nullptr) throw CFileException(CFileException::generic, ERROR_INVALID_PARAMETER, m_strFileName);
  auto* bytes = static_cast<char*>(buffer);
  UINT done = 0;
  while (done < count) {
    const ssize_t got = read(fd, bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwLastError(errno);
    }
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
    const ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      throwLastError(errno);
    }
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
  const off_t position = lseek(fd, static_cast<off_t>(offset), whence);
  if (position < 0) {
    if (errno == EINVAL) throw CFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK, m_strFileName);
    throwLastError(errno);
  }
  return static_cast<ULONGLONG>(position);
}

ULONGLONG CFile::GetLength() const {
  struct stat info {};
  if (fstat(descriptor(), &info) != 0) throwLastError(errno);
  return static_cast<ULONGLONG>(info.st_size);
}

ULONGLONG CFile::GetPosition() const {
  const off_t position = lseek(descriptor(), 0, SEEK_CUR);
  if (position < 0) throwLastError(errno);
  return static_cast<ULONGLONG>(position);
}

void CFile::Flush() {
  if (m_hFile == hFileNull) return;
  // Pipes and the like cannot be synced; there is nothing to put on a disk then.
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(m_hFile))) && errno != EINVAL &&
      errno != EROFS) {
    throwLastError(errno);
  }
}

void CFile::Close() {
  if (m_hFile == hFileNull) return;
  m_share.reset();
  const int fd = static_cast<int>(m_hFile);
  m_hFile = hFileNull;
  // The descriptor is gone even when close reports an error; the error says that
  // written data may be lost.
  if (close(fd) != 0 && errno != EINTR) throwLastError(errno);
}

void CFile::Abort() noexcept {
  if (m_hFile == hFileNull) return;
  m_share.reset();
  close(static_cast<int>(m_hFile));
  m_hFile = hFileNull;
}

CString CFile::GetFileName() const { return CString(platform::splitLastComponent(m_strFileName.View()).second); }

void CFile::throwLastError(int error) const {
  const DWORD code = platform::winErrorFromErrno(error);
  throw CFileException(CFileException::OsErrorToException(static_cast<LONG>(code)), static_cast<LONG>(code),
                       m_strFileName);
}

int CFile::descriptor() const {
  if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
  return static_cast<int>(m_hFile);
}
