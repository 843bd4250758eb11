#pragma once

// The registry's storage: one SQLite database per machine root, in WAL mode with a
// busy timeout so that several processes read and write it at once.
//
// Every operation is one transaction and returns the platform's error number;
// writers take turns through RegistryWriteLock. One
// object serves every thread of the process (operations are serialised); a
// connection is never used by a process other than the one that opened it, so a
// forked child opens its own.

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/posix/registry/RegistryWriteLock.h"

namespace platform {

using KeyId = std::int64_t;
inline constexpr KeyId kLocalMachineKey = 1;
inline constexpr KeyId kCurrentUserKey = 2;

struct RegistryValue {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

class RegistryDatabase {
 public:
  // The database of the current machine root, shared while it is in use.
  [[nodiscard]] static std::shared_ptr<RegistryDatabase> current();
  // The database at path, reopened when this process did not open it.
  [[nodiscard]] static std::shared_ptr<RegistryDatabase> at(const std::string& path);

  RegistryDatabase(const RegistryDatabase&) = delete;
  RegistryDatabase& operator=(const RegistryDatabase&) = delete;
  ~RegistryDatabase();

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] bool openedByThisProcess() const;
  // Whether a change could be stored: the file's owner write bit is set (checked
  // here, since root may write any file) and the host lets this process write it.
  [[nodiscard]] bool writable() const;

  // Key paths are lists of names below parent; an empty list means parent itself.
  DWORD openKey(KeyId parent, const std::vector<std::string>& names, KeyId& key);
  // created says whether the last key was made by this call; canCreate false
  // fails with ERROR_ACCESS_DENIED where a key would have to be made.
  DWORD createKey(KeyId parent, const std::vector<std::string>& names, bool canCreate, KeyId& key, bool& created);
  DWORD queryValue(KeyId key, const std::string& name, RegistryValue& value);
  DWORD setValue(KeyId key, const std::string& name, DWORD type, std::span<const BYTE> data);
  DWORD deleteValue(KeyId key, const std::string& name);
  // Refuses a key with sub-keys (ERROR_ACCESS_DENIED) and a predefined key.
  DWORD deleteKey(KeyId parent, const std::vector<std::string>& names);
  // With no names, removes what key parent holds but keeps parent.
  DWORD deleteTree(KeyId parent, const std::vector<std::string>& names);
  DWORD enumValue(KeyId key, DWORD index, RegistryValue& value);
  DWORD enumKey(KeyId key, DWORD index, std::string& name);

 private:
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  RegistryDatabase(Passkey, std::string path, sqlite3* db);

 private:
  [[nodiscard]] DWORD initialise();
  [[nodiscard]] DWORD findKey(KeyId parent, const std::vector<std::string>& names, KeyId& key);
  [[nodiscard]] DWORD requireKey(KeyId key);
  template <typename Body>
  [[nodiscard]] DWORD inWriteTransaction(Body&& body);
  [[nodiscard]] bool execute(const char* sql);

  std::string path_;
  RegistryLockFile lockFile_;
  sqlite3* db_;
  pid_t owner_;
  DWORD broken_ = 0;  // nonzero when the database could not be opened or set up
  std::mutex mutex_;
};

}  // namespace platform
