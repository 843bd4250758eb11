#pragma once

// The process's open registry keys: an HKEY is a key into this table, which owns
// what the handle stands for until RegCloseKey. Any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/posix/registry/RegistryDatabase.h"
#include "platform/registry/Registry.h"

namespace platform {

struct OpenKey {
  std::shared_ptr<RegistryDatabase> database;
  KeyId id;
  REGSAM access;
};

class KeyTable {
 public:
  static KeyTable& instance();

  [[nodiscard]] HKEY add(OpenKey key);
  // The key a handle stands for: a predefined key on the current machine root, or
  // an open one (its database reopened if this process did not open it).
  [[nodiscard]] std::optional<OpenKey> resolve(HKEY handle);
  // False for a handle that is not open.
  bool remove(HKEY handle);

 private:
  std::mutex mutex_;
  std::map<std::uintptr_t, OpenKey> keys_;
  std::uintptr_t next_ = 0x1000;  // handles are never reused
};

}  // namespace platform
