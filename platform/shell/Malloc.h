#pragma once

// The shell's task allocator. Item lists that the shell hands out are allocated
// with it and are freed by their receiver with its Free. The allocator is one
// object for the process; SHGetMalloc adds a reference that the caller gives back
// with Release. Any thread.

#include "platform/Api.h"
#include "platform/WinTypes.h"

struct BRISVANE_API IMalloc {
  IMalloc() = default;
  IMalloc(const IMalloc&) = delete;
  IMalloc& operator=(const IMalloc&) = delete;

  // Both return the count of references now held.
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Null when the memory cannot be had. Free takes null.
  virtual void* Alloc(SIZE_T size) = 0;
  virtual void* Realloc(void* block, SIZE_T size) = 0;
  virtual void Free(void* block) = 0;

 protected:
  ~IMalloc() = default;  // released, never deleted through the interface
};
using LPMALLOC = IMalloc*;

// S_OK with a referenced allocator in *allocator, or a failure with null there.
BRISVANE_API HRESULT SHGetMalloc(LPMALLOC* allocator);

namespace platform {

// Makes SHGetMalloc fail (E_FAIL) while false, as when the shell cannot give its
// allocator; for tests of that path.
void setShellAllocatorAvailable(bool available);

}  // namespace platform
