#include "platform/net/MemoryValidity.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sync/UniqueFd.h"

namespace {

struct Mapping {
  std::uintptr_t start;
  std::uintptr_t end;
  bool readable;
  bool writable;
};

// One line of /proc/self/maps: "start-end perms offset dev inode path".
bool parseMapping(const std::string& line, Mapping& out) {
  char* rest = nullptr;
  out.start = std::strtoull(line.c_str(), &rest, 16);
  if (rest == nullptr || *rest != '-') return false;
  out.end = std::strtoull(rest + 1, &rest, 16);
  if (rest == nullptr || *rest != ' ' || rest[1] == '\0' || rest[2] == '\0') return false;
  out.readable = rest[1] == 'r';
  out.writable = rest[2] == 'w';
  return true;
}

bool readMaps(std::string& text) {
  const platform::UniqueFd fd(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Whether [first, last) lies in mapped memory of the access asked, from the
// process's memory map (one read of a file that lists every mapping).
BOOL coveredByMaps(std::uintptr_t first, std::uintptr_t last, BOOL bReadWrite) {
  std::string maps;
  if (!readMaps(maps)) return TRUE;  // no map to ask: trust the pointer
  std::uintptr_t covered = first;
  std::size_t at = 0;
  while (at < maps.size()) {
    const std::size_t newline = maps.find('\n', at);
    const std::string line = maps.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
    at = newline == std::string::npos ? maps.size() : newline + 1;
    Mapping mapping{};
    if (!parseMapping(line, mapping) || mapping.end <= covered) continue;
    if (mapping.start > covered) return FALSE;  // a hole
    if (!mapping.readable || (bReadWrite && !mapping.writable)) return FALSE;
    covered = mapping.end;
    if (covered >= last) return TRUE;
  }
  return FALSE;
}

enum class PageProbe { Usable, Unusable, Unsupported };

// Asks the kernel to fault the pages of [first, last) in for the access, without
// touching their bytes: it refuses pages that are not mapped or do not allow it. A
// system call that reads no file, for the pages' count of work, which the bytes
// about to be used need anyway.
PageProbe probePages(std::uintptr_t first, std::uintptr_t last, bool write) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = first & ~(page - 1);
  const std::uintptr_t end = (last + page - 1) & ~(page - 1);
  if (end < last) return PageProbe::Unusable;  // runs into the top of the address space
  if (::madvise(reinterpret_cast<void*>(start), end - start, write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) == 0) {
    return PageProbe::Usable;
  }
  return errno == EINVAL || errno == ENOMEM || errno == EFAULT ? PageProbe::Unusable : PageProbe::Unsupported;
}

// Kernels before 5.14 know no MADV_POPULATE_*: they refuse it with EINVAL for any
// memory, which a page of this program's own data shows.
bool pageProbesWork() {
  static char sample = 0;
  static const bool works = [] {
    const auto at = reinterpret_cast<std::uintptr_t>(&sample);
    return probePages(at, at + 1, true) == PageProbe::Usable;
  }();
  return works;
}

}  // namespace

BOOL AfxIsValidAddress(const void* lp, UINT_PTR nBytes, BOOL bReadWrite) {
  if (lp == nullptr) return FALSE;
  if (nBytes == 0) return TRUE;
  const auto first = reinterpret_cast<std::uintptr_t>(lp);
  if (first + nBytes < first) return FALSE;  // wraps around the address space
  const std::uintptr_t last = first + nBytes;
  if (pageProbesWork()) {
    switch (probePages(first, last, bReadWrite != FALSE)) {
      case PageProbe::Usable: return TRUE;
      case PageProbe::Unusable: return FALSE;
      case PageProbe::Unsupported: break;
    }
  }
  return coveredByMaps(first, last, bReadWrite);
}
