#pragma once

// One record of the console's site list file "Data\SiteInfo.dat": 92 bytes, read
// from the file as they stand. Each text ends with a zero byte inside its field.

#include <cstddef>
#include <string>

#include "platform/Api.h"
#include "platform/WinTypes.h"

class BRISVANE_API CSiteInfo {
 public:
  CSiteInfo& operator=(const CSiteInfo& other);

  DWORD reserved;
  char column1Text[16];  // list column 1; the console keeps a site's address here
  char itemText[8];      // the item's own text; the console's short name of the site
  char column2Text[64];  // list column 2; the console's description of the site
};

static_assert(sizeof(CSiteInfo) == 92, "a record is 92 bytes, as in the file");
static_assert(offsetof(CSiteInfo, column1Text) == 4 && offsetof(CSiteInfo, itemText) == 20 &&
              offsetof(CSiteInfo, column2Text) == 28);

namespace brisvane {

// A field's text: up to its first zero byte, and never past the field's end.
template <std::size_t N>
[[nodiscard]] std::string siteField(const char (&field)[N]) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  return std::string(field, length);
}

}  // namespace brisvane
