/*
 * Hands out one process-wide allocator over the C heap. The availability switch is read at each
 * SHGetMalloc, so turning it off leaves references already given out usable.
 */
#include "platform/shell/Malloc.h"

#include <atomic>
#include <cstdlib>

namespace platform {

namespace {

std::atomic<bool> allocatorAvailable{true};

// Lives for the process: the shell holds the first reference.
class TaskAllocator final : public IMalloc {
 public:
  ULONG AddRef() override { return ++references_; }
  // The shell's own reference is never given back.
  ULONG Release() override {
    // A failed exchange reloads held, and the loop stops at 1, so a surplus Release cannot wrap
    // the count below zero.
    ULONG held = references_.load();
    while (held > 1 && !references_.compare_exchange_weak(held, held - 1)) {
    }
    return held > 1 ? held - 1 : held;
  }
  // Size 0 becomes 1 byte, so a null result means only that memory ran out.
  void* Alloc(SIZE_T size) override { return std::malloc(size == 0 ? 1 : size); }
  void* Realloc(void* block, SIZE_T size) override { return std::realloc(block, size == 0 ? 1 : size); }
  void Free(void* block) override { std::free(block); }

 private:
  std::atomic<ULONG> references_{1};
};

TaskAllocator& taskAllocator() {
  static TaskAllocator allocator;
  return allocator;
}

}  // namespace

void setShellAllocatorAvailable(bool available) { allocatorAvailable = available; }

}  // namespace platform

HRESULT SHGetMalloc(LPMALLOC* allocator) {
  if (allocator == nullptr) {
    return E_INVALIDARG;
  }
  if (!platform::allocatorAvailable) {
    *allocator = nullptr;
    return E_FAIL;
  }
  auto& shared = platform::taskAllocator();
  shared.AddRef();
  *allocator = &shared;
  return S_OK;
}
