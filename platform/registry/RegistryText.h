#pragma once

// One registry value read as text, as the library's callers read their settings:
// the value's bytes up to its first NUL (all of them when it has none), whatever
// its type. Any thread; nothing is dispatched inside the call.

#include <optional>
#include <string>

#include "platform/registry/Registry.h"

namespace platform {

struct RegistryTextOptions {
  REGSAM access = KEY_READ;  // the rights the key is opened with
  DWORD maxBytes = 255;      // a longer value counts as unreadable
};

struct RegistryText {
  bool keyOpened = false;           // false: the key is missing or refused the rights asked for
  std::optional<std::string> text;  // none when the key or the value could not be read
};

// The key is opened, read and closed again within the call.
[[nodiscard]] RegistryText readRegistryText(HKEY root, const char* subKey, const char* valueName,
                                            RegistryTextOptions options = {});

}  // namespace platform
