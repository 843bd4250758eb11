#pragma once

// The names of one folder, looked up exactly and without regard to case.
//
// Letter case is folded as _mbsicmp folds it in the code page the object was made
// for: the ASCII letters of single-byte characters only, never a trail byte. Among
// several names that differ only in case, the first in byte order is the one a
// case-insensitive lookup finds. One object is used by one thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

// The name with the ASCII letters of its single-byte characters in lower case:
// two names are equal under _mbsicmp in codePage exactly when these are equal.
[[nodiscard]] std::string foldedName(std::string_view name, UINT codePage);

class FolderNames {
 public:
  // Whether an entry is a real folder (not a link to one), which a path may go into.
  enum class Kind { Folder, Other };
  struct Entry {
    std::string name;
    Kind kind;
  };

  explicit FolderNames(UINT codePage) noexcept : codePage_(codePage) {}

  // Adds the name, or gives an existing one its new kind.
  void add(std::string_view name, Kind kind);
  void remove(std::string_view name);

  // The entry called exactly name, else the first in byte order whose name equals
  // it without regard to case; nullptr when there is none. Valid until the next change.
  [[nodiscard]] const Entry* match(std::string_view name) const;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] UINT codePage() const noexcept { return codePage_; }

 private:
  UINT codePage_;
  // By folded name, the first spelling in byte order; nearly every name has only one.
  std::unordered_map<std::string, Entry> first_;
  // By folded name, the other spellings, in byte order.
  std::unordered_map<std::string, std::vector<Entry>> others_;
  std::size_t size_ = 0;
};

}  // namespace platform
