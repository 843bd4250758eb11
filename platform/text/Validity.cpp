#include "platform/text/Validity.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/text/MemoryProbe.h"

namespace {

constexpr std::size_t kProbeChunk = 4096;

using platform::Probe;
using platform::probe;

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
  const std::size_t pageSize = platform::pageSize();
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
