#pragma once

// The class library's resource and memory exceptions. Thrown by value, like
// CFileException: catch them by const reference.

#include "platform/Api.h"

class BRISVANE_API CResourceException {
 public:
  CResourceException() = default;
};

class BRISVANE_API CMemoryException {
 public:
  CMemoryException() = default;
};

// A window or another resource of the system cannot be had.
[[noreturn]] BRISVANE_API void AfxThrowResourceException();
[[noreturn]] BRISVANE_API void AfxThrowMemoryException();
