#pragma once

// One prepared SQLite statement, finalized when it goes. Used by one thread at a
// time (the registry database serialises its users).

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  [[nodiscard]] bool valid() const { return statement_ != nullptr; }

  // Parameters count from 1.
  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bindBlob(int index, std::span<const unsigned char> bytes);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  [[nodiscard]] int step();

  [[nodiscard]] std::int64_t columnInt(int index) const;
  [[nodiscard]] std::string columnText(int index) const;
  [[nodiscard]] std::span<const unsigned char> columnBlob(int index) const;  // valid until the next step

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace platform
