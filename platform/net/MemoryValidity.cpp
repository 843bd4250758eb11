/*
 * Tells whether a range of memory is mapped with the wanted access by reading /proc/self/maps and
 * walking its lines in address order. The answer describes the moment of reading; another thread
 * may change the mappings afterwards.
 */
#include "platform/net/MemoryValidity.h"

#include <fcntl.h>
#include <unistd.h>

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
  // For "1000-2000 rw-p" the first number stops at the dash and the second at the space, so
  // rest[1] is 'r' and rest[2] is 'w'. The end is the first address past the mapping.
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

}  // namespace

BOOL AfxIsValidAddress(const void* lp, UINT_PTR nBytes, BOOL bReadWrite) {
  if (lp == nullptr) return FALSE;
  if (nBytes == 0) return TRUE;
  const auto first = reinterpret_cast<std::uintptr_t>(lp);
  if (first + nBytes < first) return FALSE;  // wraps around the address space
  const std::uintptr_t last = first + nBytes;
  std::string maps;
  if (!readMaps(maps)) return TRUE;  // no map to ask: trust the pointer
  // Everything from first up to covered has been found accessible. For 0x1800 with 0x1000 bytes,
  // mappings 1000-2000 and 2000-3000 move it to 0x2000 and then 0x3000, past last at 0x2800.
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
