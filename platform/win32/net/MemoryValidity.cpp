#include "platform/net/MemoryValidity.h"

#include <cstdint>

namespace {

bool allows(DWORD protection, bool write) {
  if ((protection & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
    return false;
  }
  constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  constexpr DWORD kReadable = kWritable | PAGE_READONLY | PAGE_EXECUTE_READ;
  return (protection & (write ? kWritable : kReadable)) != 0;
}

}  // namespace

// The system's own map of the process's memory, region by region.
BOOL AfxIsValidAddress(const void* lp, UINT_PTR nBytes, BOOL bReadWrite) {
  if (lp == nullptr) {
    return FALSE;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(lp);
  if (nBytes == 0) {
    return TRUE;
  }
  if (start + nBytes < start) {
    return FALSE;
  }
  const std::uintptr_t end = start + nBytes;
  for (std::uintptr_t at = start; at < end;) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
        !allows(region.Protect, bReadWrite != FALSE)) {
      return FALSE;
    }
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  return TRUE;
}
