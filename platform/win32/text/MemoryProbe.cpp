#include "platform/text/MemoryProbe.h"

#include <cstdint>
#include <cstring>

#include "platform/WinTypes.h"

namespace {

// Whether the pages of [address, address + count) are committed and readable. The
// pages are asked about, not read through ReadProcessMemory: Wine's copies from
// the calling process's own pages whatever their protection.
bool readable(const char* address, std::size_t count) {
  const auto end = reinterpret_cast<std::uintptr_t>(address) + count;
  for (auto at = reinterpret_cast<std::uintptr_t>(address); at < end;) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return false;
    const DWORD access = region.Protect & 0xFF;
    if (region.State != MEM_COMMIT || (region.Protect & PAGE_GUARD) != 0 || access == PAGE_NOACCESS ||
        access == PAGE_EXECUTE) {
      return false;
    }
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  return true;
}

}  // namespace

namespace platform {

// FIXME: a page that another thread frees between the question and the copy still
// faults; the POSIX backend's kernel copy has no such gap.
Probe probe(const char* address, char* buffer, std::size_t count) {
  if (!readable(address, count)) return Probe::Unreadable;
  std::memcpy(buffer, address, count);
  return Probe::Readable;
}

std::size_t pageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize;
}

}  // namespace platform
