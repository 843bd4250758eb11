#pragma once

// Whether a pointer covers a block of memory that can be used.

#include "platform/Api.h"
#include "platform/WinTypes.h"

// TRUE when lp is not null and the nBytes from it lie in mapped memory that may be
// read, and also written when bReadWrite is TRUE; a block of 0 bytes needs only a
// pointer. Looked up in the process's memory map, so a bad pointer gives FALSE
// instead of a fault and the cost does not grow with the block's size. Any thread.
[[nodiscard]] BRISVANE_API BOOL AfxIsValidAddress(const void* lp, UINT_PTR nBytes, BOOL bReadWrite = TRUE);
