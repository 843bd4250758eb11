#pragma once

// A whole range of a file read or written at its offset: pread and pwrite may each
// move only part of it, and a signal may cut either short.

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace brisvane {

namespace detail {
template <typename Bytes, typename Call>
bool wholeRange(int fd, Bytes* bytes, std::uint64_t count, std::uint64_t offset, Call call) {
  while (count > 0) {
    const ssize_t done = call(fd, bytes, count, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<std::uint64_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return true;
}
}  // namespace detail

// False when the file ends first or fails.
inline bool readAt(int fd, char* bytes, std::uint64_t count, std::uint64_t offset) {
  return detail::wholeRange(fd, bytes, count, offset, ::pread);
}

// Written in slices of kWriteSlice: a longer write has the page cache take blocks of
// memory as large, which can cost many times the copy (measured: 64 KiB slices wrote
// a GiB in a third of the time 1 MiB writes took, on a machine whose free memory was
// handed back to its host); a splice from a socket writes no more at once either.
inline constexpr std::uint64_t kWriteSlice = 64u << 10;

inline bool writeAt(int fd, const char* bytes, std::uint64_t count, std::uint64_t offset) {
  for (std::uint64_t done = 0; done < count; done += kWriteSlice) {
    const std::uint64_t slice = count - done < kWriteSlice ? count - done : kWriteSlice;
    if (!detail::wholeRange(fd, bytes + done, slice, offset + done, ::pwrite)) return false;
  }
  return true;
}

}  // namespace brisvane
