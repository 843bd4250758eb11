#pragma once

// Serialises the registry's writers across processes with an open-file-description
// lock on a file beside the database, so that a writer waits blocked in the kernel
// for the one before it rather than in SQLite's sleep-and-retry busy handler, which
// remains only for connections that do not take this lock.

#include <string>

#include "platform/sync/UniqueFd.h"

namespace platform {

// The lock file of one database; a process keeps it open while it uses the database.
class RegistryLockFile {
 public:
  explicit RegistryLockFile(const std::string& databasePath);
  // -1 when the file could not be opened: writers then rely on SQLite's busy timeout.
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Holds the write lock for its lifetime. Any thread; blocks until no other writer
// holds the lock (a writer's transaction is short, and a dead holder's lock goes
// with it). Nothing else runs while it waits.
class RegistryWriteLock {
 public:
  explicit RegistryWriteLock(const RegistryLockFile& file);
  RegistryWriteLock(const RegistryWriteLock&) = delete;
  RegistryWriteLock& operator=(const RegistryWriteLock&) = delete;
  ~RegistryWriteLock();

 private:
  int fd_;  // -1 when not held
};

}  // namespace platform
