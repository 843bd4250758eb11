#include "platform/registry/RegistryText.h"

#include <algorithm>
#include <utility>

namespace platform {

RegistryText readRegistryText(HKEY root, const char* subKey, const char* valueName, RegistryTextOptions options) {
  RegistryText read;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey, 0, options.access, &key) != ERROR_SUCCESS) return read;
  read.keyOpened = true;
  std::string bytes(options.maxBytes, '\0');
  DWORD size = options.maxBytes;
  const LSTATUS status =
      RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return read;
  bytes.resize(std::min(size, options.maxBytes));
  // The value's own terminator is not relied on.
  bytes.resize(std::min(bytes.find('\0'), bytes.size()));
  read.text = std::move(bytes);
  return read;
}

}  // namespace platform
