/*
 * Turns errno values into the platform's error numbers and lets a failing call set the thread's
 * last error and return FALSE in one expression.
 */
#include "platform/fs/FileErrors.h"

#include <cerrno>

#include "platform/sync/LastError.h"

namespace platform {

DWORD winErrorFromErrno(int error) noexcept {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    // Falls through to EFBIG whether or not EDQUOT is defined, so a full disk, a spent quota and
    // an oversized file all give 112.
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
    case EFBIG: return ERROR_DISK_FULL;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_BUSY;
#if defined(ETXTBSY)
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
#endif
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ESPIPE: return ERROR_SEEK;
    default: return ERROR_GEN_FAILURE;
  }
}

// errno is read here, so nothing that may change it can run between the failed host call and this
// one.
BOOL failFromErrno(const std::string& hostPath) { return failWith(winErrorFromErrno(errno, hostPath)); }

BOOL failWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace platform
