/*
 * Hands out numbers as handles and looks up the open key behind each. resolve returns a copy, so
 * callers work without the lock, and the shared pointer in it keeps the database alive if another
 * thread closes the handle meanwhile.
 */
#include "platform/posix/registry/KeyTable.h"

namespace platform {

KeyTable& KeyTable::instance() {
  static KeyTable table;
  return table;
}

HKEY KeyTable::add(OpenKey key) {
  const std::lock_guard lock(mutex_);
  const std::uintptr_t handle = next_;
  // Handles run 0x1000, 0x1004, 0x1008 and so on.
  next_ += 4;
  keys_.emplace(handle, std::move(key));
  return reinterpret_cast<HKEY>(handle);
}

std::optional<OpenKey> KeyTable::resolve(HKEY handle) {
  if (handle == HKEY_LOCAL_MACHINE) return OpenKey{RegistryDatabase::current(), kLocalMachineKey, KEY_ALL_ACCESS};
  if (handle == HKEY_CURRENT_USER) return OpenKey{RegistryDatabase::current(), kCurrentUserKey, KEY_ALL_ACCESS};
  const std::lock_guard lock(mutex_);
  const auto found = keys_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == keys_.end()) return std::nullopt;
  OpenKey& key = found->second;
  // Stored back into the entry, so later calls find the reopened database.
  if (!key.database->openedByThisProcess()) key.database = RegistryDatabase::at(key.database->path());
  return key;
}

bool KeyTable::remove(HKEY handle) {
  const std::lock_guard lock(mutex_);
  return keys_.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

}  // namespace platform
