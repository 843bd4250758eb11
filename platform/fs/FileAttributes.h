#pragma once

// File attributes as the platform reports them, and how they are read from a host file:
// read-only when the owner write bit is clear; a folder is a directory; a plain file
// carries the archive bit; anything else is normal.

#include <sys/stat.h>

#include "platform/WinTypes.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

namespace platform {

[[nodiscard]] constexpr DWORD attributesFromMode(mode_t mode) noexcept {
  DWORD attributes = 0;
  if ((mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (S_ISDIR(mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISREG(mode)) {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
  }
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

}  // namespace platform
