#include "platform/fs/FileErrors.h"

namespace platform {

// The system tells a missing file from a missing folder itself.
DWORD winErrorFromErrno(int error, const std::string&) noexcept { return winErrorFromErrno(error); }

}  // namespace platform
