#include "platform/text/Validity.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kProbeChunk = 4096;

enum class Probe { Readable, Unreadable, Unknown };

// Copies count bytes from address into buffer by asking the kernel, which reports
// an unreadable address as EFAULT instead of faulting.
Probe probe(const char* address, char* buffer, std::size_t count) {
  iovec local{buffer, count};
  iovec remote{const_cast<char*>(address), count};
  const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (copied == static_cast<ssize_t>(count)) return Probe::Readable;
  if (copied >= 0 || errno == EFAULT) return Probe::Unreadable;
  return Probe::Unknown;  // the call is not allowed here: trust the pointer
}

}  // namespace

BOOL AfxIsValidString(LPCSTR text, int length) {
  if (text == nullptr) return FALSE;
  std::array<char, kProbeChunk> buffer{};
  if (length >= 0) {
    for (std::size_t done = 0; done < static_cast<std::size_t>(length);) {
      const std::size_t count = std::min(kProbeChunk, static_cast<std::size_t>(length) - done);
      switch (probe(text + done, buffer.data(), count)) {
        case Probe::Readable: done += count; break;
        case Probe::Unreadable: return FALSE;
        case Probe::Unknown: return TRUE;
      }
    }
    return TRUE;
  }
  // Up to the NUL, never probing past the end of the page that holds it, where the
  // next page need not exist.
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (const char* at = text;;) {
    const std::size_t toPageEnd = pageSize - reinterpret_cast<std::uintptr_t>(at) % pageSize;
    switch (probe(at, buffer.data(), std::min(toPageEnd, kProbeChunk))) {
      case Probe::Readable: break;
      case Probe::Unreadable: return FALSE;
      case Probe::Unknown: return TRUE;
    }
    const std::size_t count = std::min(toPageEnd, kProbeChunk);
    if (std::memchr(buffer.data(), '\0', count) != nullptr) return TRUE;
    at += count;
  }
}
