#include "platform/posix/registry/SqliteStatement.h"

namespace platform {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, std::span<const unsigned char> bytes) {
  // An empty blob bound from a null pointer would be NULL, not zero bytes.
  if (bytes.empty()) {
    sqlite3_bind_zeroblob(statement_, index, 0);
  } else {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

int SqliteStatement::step() {
  if (statement_ == nullptr) return SQLITE_MISUSE;
  return sqlite3_step(statement_);
}

std::int64_t SqliteStatement::columnInt(int index) const { return sqlite3_column_int64(statement_, index); }

std::string SqliteStatement::columnText(int index) const {
  const auto* text = sqlite3_column_text(statement_, index);
  const int length = sqlite3_column_bytes(statement_, index);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
                         : std::string();
}

std::span<const unsigned char> SqliteStatement::columnBlob(int index) const {
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, index));
  const int length = sqlite3_column_bytes(statement_, index);
  return data != nullptr ? std::span<const unsigned char>(data, static_cast<std::size_t>(length))
                         : std::span<const unsigned char>();
}

}  // namespace platform
