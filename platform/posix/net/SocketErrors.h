#pragma once

// The one translation from the C library's errno values to Winsock's numbers.

namespace platform {

[[nodiscard]] int wsaErrorFromErrno(int error) noexcept;
// Sets the calling thread's socket error from an errno value.
void setSocketErrorFromErrno(int error) noexcept;

}  // namespace platform
