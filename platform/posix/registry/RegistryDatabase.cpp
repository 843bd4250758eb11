#include "platform/posix/registry/RegistryDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/MachineRoot.h"
#include "platform/posix/registry/SqliteStatement.h"
#include "platform/registry/Registry.h"

namespace platform {
namespace {

constexpr int kBusyTimeoutMs = 10000;

// FIXME: NOCASE folds ASCII bytes only, so in a double-byte code page two names that
// differ only in the letter case of a trail byte count as one.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, name));
INSERT OR IGNORE INTO keys(id, parent, name) VALUES (1, NULL, 'HKEY_LOCAL_MACHINE'), (2, NULL, 'HKEY_CURRENT_USER');
)sql";

DWORD errorFromSqlite(int code) {
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_BADDB;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

// A transaction that rolls back unless committed. A writing one takes the write
// lock at once, so it never fails half-way for a lock another process took.
class Transaction {
 public:
  Transaction(sqlite3* db, bool write) : db_(db) {
    begun_ = sqlite3_exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    open_ = begun_ == SQLITE_OK;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  [[nodiscard]] DWORD begun() const { return errorFromSqlite(begun_); }
  [[nodiscard]] DWORD commit() {
    const int result = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) open_ = false;
    return errorFromSqlite(result);
  }

 private:
  sqlite3* db_;
  int begun_;
  bool open_;
};

std::mutex g_cacheMutex;
std::shared_ptr<RegistryDatabase> g_cached;  // guarded by g_cacheMutex

}  // namespace

std::shared_ptr<RegistryDatabase> RegistryDatabase::current() { return at(machineRoot() + "/registry.db"); }

std::shared_ptr<RegistryDatabase> RegistryDatabase::at(const std::string& path) {
  const std::lock_guard lock(g_cacheMutex);
  if (g_cached && g_cached->path() == path && g_cached->openedByThisProcess()) return g_cached;
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto database = std::make_shared<RegistryDatabase>(Passkey{}, path, db);
  database->broken_ = opened == SQLITE_OK ? database->initialise() : errorFromSqlite(opened);
  g_cached = database;
  return database;
}

RegistryDatabase::RegistryDatabase(Passkey, std::string path, sqlite3* db)
    : path_(std::move(path)), lockFile_(path_), db_(db), owner_(getpid()) {}

RegistryDatabase::~RegistryDatabase() {
  // A forked child must not close its parent's connection: closing runs a checkpoint
  // and drops locks that belong to the parent.
  if (openedByThisProcess()) sqlite3_close_v2(db_);
}

bool RegistryDatabase::openedByThisProcess() const { return owner_ == getpid(); }

bool RegistryDatabase::writable() const {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0 || (info.st_mode & S_IWUSR) == 0) return false;
  return access(path_.c_str(), W_OK) == 0 && sqlite3_db_readonly(db_, "main") != 1;
}

bool RegistryDatabase::execute(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

DWORD RegistryDatabase::initialise() {
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
  if (!execute("PRAGMA foreign_keys = ON")) return ERROR_REGISTRY_IO_FAILED;
  bool present = false;
  {
    // Finalized before going on: a stepped statement keeps its read open, and the
    // journal mode cannot change under an open read.
    SqliteStatement schema(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vals'");
    if (!schema.valid()) return ERROR_BADDB;
    present = schema.step() == SQLITE_ROW;
  }
  if (sqlite3_db_readonly(db_, "main") == 1) return present ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
  {
    // A failure leaves the database in its old journal mode, slower but correct;
    // once in WAL mode it stays there.
    const RegistryWriteLock writer(lockFile_);
    (void)execute("PRAGMA journal_mode = WAL");
  }
  (void)execute("PRAGMA synchronous = FULL");
  if (present) return ERROR_SUCCESS;
  const RegistryWriteLock writer(lockFile_);
  Transaction transaction(db_, true);
  if (transaction.begun() != ERROR_SUCCESS) return transaction.begun();
  if (!execute(kSchema)) return ERROR_REGISTRY_IO_FAILED;
  return transaction.commit();
}

DWORD RegistryDatabase::requireKey(KeyId key) {
  SqliteStatement find(db_, "SELECT 1 FROM keys WHERE id = ?1");
  find.bind(1, key);
  const int result = find.step();
  if (result == SQLITE_ROW) return ERROR_SUCCESS;
  return result == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(result);
}

DWORD RegistryDatabase::findKey(KeyId parent, const std::vector<std::string>& names, KeyId& key) {
  if (const DWORD error = requireKey(parent); error != ERROR_SUCCESS) return error;
  KeyId at = parent;
  for (const std::string& name : names) {
    SqliteStatement find(db_, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    find.bind(1, at).bind(2, name);
    const int result = find.step();
    if (result == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (result != SQLITE_ROW) return errorFromSqlite(result);
    at = find.columnInt(0);
  }
  key = at;
  return ERROR_SUCCESS;
}

DWORD RegistryDatabase::openKey(KeyId parent, const std::vector<std::string>& names, KeyId& key) {
  const std::lock_guard lock(mutex_);
  if (broken_ != ERROR_SUCCESS) return broken_;
  Transaction transaction(db_, false);
  if (transaction.begun() != ERROR_SUCCESS) return transaction.begun();
  return findKey(parent, names, key);
}

DWORD RegistryDatabase::createKey(KeyId parent, const std::vector<std::string>& names, bool canCreate, KeyId& key,
                                  bool& created) {
  const std::lock_guard lock(mutex_);
  if (broken_ != ERROR_SUCCESS) return broken_;
  {
    Transaction reading(db_, false);
    if (reading.begun() != ERROR_SUCCESS) return reading.begun();
    const DWORD found = findKey(parent, names, key);
    if (found == ERROR_SUCCESS) {
      created = false;
      return ERROR_SUCCESS;
    }
    if (found != ERROR_FILE_NOT_FOUND) return found;
  }
  if (!canCreate || !writable()) return ERROR_ACCESS_DENIED;
  const RegistryWriteLock writer(lockFile_);
  Transaction writing(db_, true);
  if (writing.begun() != ERROR_SUCCESS) return writing.begun();
  if (const DWORD error = requireKey(parent); error != ERROR_SUCCESS) return error;
  KeyId at = parent;
  created = false;
  for (const std::string& name : names) {
    SqliteStatement find(db_, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    find.bind(1, at).bind(2, name);
    const int result = find.step();
    if (result == SQLITE_ROW) {
      at = find.columnInt(0);
      created = false;
      continue;
    }
    if (result != SQLITE_DONE) return errorFromSqlite(result);
    SqliteStatement insert(db_, "INSERT INTO keys(parent, name) VALUES (?1, ?2)");
    insert.bind(1, at).bind(2, name);
    if (const int inserted = insert.step(); inserted != SQLITE_DONE) return errorFromSqlite(inserted);
    at = sqlite3_last_insert_rowid(db_);
    created = true;
  }
  if (const DWORD error = writing.commit(); error != ERROR_SUCCESS) return error;
  key = at;
  return ERROR_SUCCESS;
}

DWORD RegistryDatabase::queryValue(KeyId key, const std::string& name, RegistryValue& value) {
  const std::lock_guard lock(mutex_);
  if (broken_ != ERROR_SUCCESS) return broken_;
  Transaction transaction(db_, false);
  if (transaction.begun() != ERROR_SUCCESS) return transaction.begun();
  if (const DWORD error = requireKey(key); error != ERROR_SUCCESS) return error;
  SqliteStatement find(db_, "SELECT name, type, data FROM vals WHERE key = ?1 AND name = ?2");
  find.bind(1, key).bind(2, name);
  const int result = find.step();
  if (result == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (result != SQLITE_ROW) return errorFromSqlite(result);
  const auto data = find.columnBlob(2);
  value = {find.columnText(0), static_cast<DWORD>(find.columnInt(1)), {data.begin(), data.end()}};
  return ERROR_SUCCESS;
}

// Runs `body` inside one write transaction, with the process's and the machine's
// writers kept out; commits when it succeeds.
template <typename Body>
DWORD RegistryDatabase::inWriteTransaction(Body&& body) {
  const std::lock_guard lock(mutex_);
  if (broken_ != ERROR_SUCCESS) return broken_;
  if (!writable()) return ERROR_ACCESS_DENIED;
  const RegistryWriteLock writer(lockFile_);
  Transaction transaction(db_, true);
  if (transaction.begun() != ERROR_SUCCESS) return transaction.begun();
  if (const DWORD error = body(); error != ERROR_SUCCESS) return error;
  return transaction.commit();
}

DWORD RegistryDatabase::setValue(KeyId key, const std::string& name, DWORD type, std::span<const BYTE> data) {
  return inWriteTransaction([&]() -> DWORD {
    if (const DWORD error = requireKey(key); error != ERROR_SUCCESS) return error;
    // An existing value keeps its place in the order and the spelling of its name.
    SqliteStatement upsert(db_,
                           "INSERT INTO vals(key, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                           "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.bind(1, key).bind(2, name).bind(3, static_cast<std::int64_t>(type)).bindBlob(4, data);
    if (const int result = upsert.step(); result != SQLITE_DONE) return errorFromSqlite(result);
    return ERROR_SUCCESS;
  });
}

DWORD RegistryDatabase::deleteValue(KeyId key, const std::string& name) {
  return inWriteTransaction([&]() -> DWORD {
    if (const DWORD error = requireKey(key); error != ERROR_SUCCESS) return error;
    SqliteStatement remove(db_, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
    remove.bind(1, key).bind(2, name);
    if (const int result = remove.step(); result != SQLITE_DONE) return errorFromSqlite(result);
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
  });
}

DWORD RegistryDatabase::deleteKey(KeyId parent, const std::vector<std::string>& names) {
  return inWriteTransaction([&]() -> DWORD {
    KeyId key = 0;
    if (const DWORD error = findKey(parent, names, key); error != ERROR_SUCCESS) return error;
    if (key == kLocalMachineKey || key == kCurrentUserKey) return ERROR_ACCESS_DENIED;
    SqliteStatement children(db_, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    children.bind(1, key);
    const int result = children.step();
    if (result == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (result != SQLITE_DONE) return errorFromSqlite(result);
    SqliteStatement remove(db_, "DELETE FROM keys WHERE id = ?1");
    remove.bind(1, key);
    if (const int removed = remove.step(); removed != SQLITE_DONE) return errorFromSqlite(removed);
    return ERROR_SUCCESS;
  });
}

DWORD RegistryDatabase::deleteTree(KeyId parent, const std::vector<std::string>& names) {
  return inWriteTransaction([&]() -> DWORD {
    KeyId key = 0;
    if (const DWORD error = findKey(parent, names, key); error != ERROR_SUCCESS) return error;
    // Sub-keys and their values go by the tables' cascading deletes.
    if (names.empty()) {
      SqliteStatement children(db_, "DELETE FROM keys WHERE parent = ?1");
      children.bind(1, key);
      if (const int result = children.step(); result != SQLITE_DONE) return errorFromSqlite(result);
      SqliteStatement values(db_, "DELETE FROM vals WHERE key = ?1");
      values.bind(1, key);
      if (const int result = values.step(); result != SQLITE_DONE) return errorFromSqlite(result);
    } else {
      if (key == kLocalMachineKey || key == kCurrentUserKey) return ERROR_ACCESS_DENIED;
      SqliteStatement remove(db_, "DELETE FROM keys WHERE id = ?1");
      remove.bind(1, key);
      if (const int result = remove.step(); result != SQLITE_DONE) return errorFromSqlite(result);
    }
    return ERROR_SUCCESS;
  });
}

DWORD RegistryDatabase::enumValue(KeyId key, DWORD index, RegistryValue& value) {
  const std::lock_guard lock(mutex_);
  if (broken_ != ERROR_SUCCESS) return broken_;
  Transaction transaction(db_, false);
  if (transaction.begun() != ERROR_SUCCESS) return transaction.begun();
  if (const DWORD error = requireKey(key); error != ERROR_SUCCESS) return error;
  SqliteStatement find(db_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
  find.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  const int result = find.step();
  if (result == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (result != SQLITE_ROW) return errorFromSqlite(result);
  const auto data = find.columnBlob(2);
  value = {find.columnText(0), static_cast<DWORD>(find.columnInt(1)), {data.begin(), data.end()}};
  return ERROR_SUCCESS;
}

DWORD RegistryDatabase::enumKey(KeyId key, DWORD index, std::string& name) {
  const std::lock_guard lock(mutex_);
  if (broken_ != ERROR_SUCCESS) return broken_;
  Transaction transaction(db_, false);
  if (transaction.begun() != ERROR_SUCCESS) return transaction.begun();
  if (const DWORD error = requireKey(key); error != ERROR_SUCCESS) return error;
  SqliteStatement find(db_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
  find.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  const int result = find.step();
  if (result == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (result != SQLITE_ROW) return errorFromSqlite(result);
  name = find.columnText(0);
  return ERROR_SUCCESS;
}

}  // namespace platform
