#pragma once

// Whether a pointer covers a block of memory that can be used.

#include "platform/Api.h"
#include "platform/WinTypes.h"

// TRUE when lp is not null and the nBytes from it lie in mapped memory that may be
// read, and also written when bReadWrite is TRUE; a block of 0 bytes needs only a
// pointer. Asked of the kernel's page tables (the process's memory map where the
// kernel cannot say), so a bad pointer gives FALSE instead of a fault, and no file
// is read for a block that is good. Any thread.
[[nodiscard]] BRISVANE_API BOOL AfxIsValidAddress(const void* lp, UINT_PTR nBytes, BOOL bReadWrite = TRUE);
