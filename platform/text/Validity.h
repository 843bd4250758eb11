#pragma once

// Whether a pointer holds a text that can be read.

#include "platform/WinTypes.h"

// TRUE when text is not null and its first length bytes can be read; with a
// negative length, when the bytes up to and including the first NUL can be. The
// memory is probed through the kernel, so an unreadable address gives FALSE
// instead of a fault. Any thread.
[[nodiscard]] BRISVANE_API BOOL AfxIsValidString(LPCSTR text, int length = -1);
