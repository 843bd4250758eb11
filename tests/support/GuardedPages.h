#pragma once

// Two pages of memory, the second one unreadable, so that a text can be put right
// before the gap.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#if defined(_WIN32)
#include "platform/WinTypes.h"
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace testsupport {

class GuardedPages {
 public:
  GuardedPages() : size_(pageSize()) {
#if defined(_WIN32)
    void* memory = VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) return;
    base_ = static_cast<char*>(memory);
    DWORD previous = 0;
    if (!VirtualProtect(base_ + size_, size_, PAGE_NOACCESS, &previous)) ADD_FAILURE() << "VirtualProtect failed";
#else
    void* memory = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    base_ = static_cast<char*>(memory);
    if (mprotect(base_ + size_, size_, PROT_NONE) != 0) ADD_FAILURE() << "mprotect failed";
#endif
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  ~GuardedPages() {
    if (base_ == nullptr) return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * size_);
#endif
  }

  // Places text so that its last byte is the last readable one.
  [[nodiscard]] const char* atEnd(const char* text, std::size_t length) {
    char* at = base_ + size_ - length;
    std::memcpy(at, text, length);
    return at;
  }
  [[nodiscard]] const char* gap() const { return base_ + size_; }
  [[nodiscard]] bool ready() const { return base_ != nullptr; }

 private:
  static std::size_t pageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
  }

  std::size_t size_;
  char* base_ = nullptr;
};

}  // namespace testsupport
