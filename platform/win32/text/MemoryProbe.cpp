#include "platform/text/MemoryProbe.h"

#include "platform/WinTypes.h"

namespace platform {

// The system reports an unreadable address as a failed or partial copy.
Probe probe(const char* address, char* buffer, std::size_t count) {
  SIZE_T copied = 0;
  if (ReadProcessMemory(GetCurrentProcess(), address, buffer, count, &copied) && copied == count) {
    return Probe::Readable;
  }
  return Probe::Unreadable;
}

std::size_t pageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize;
}

}  // namespace platform
