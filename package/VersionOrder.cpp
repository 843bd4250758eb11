#include "package/VersionOrder.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace brisvane {

namespace {

struct Field {
  std::string number;  // digits without leading zeros; empty for 0
  std::string suffix;  // upper-cased
};

std::vector<Field> fieldsOf(std::string_view text) {
  std::vector<Field> fields(1);
  bool inSuffix = false;
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    if (c <= ' ' || c == 0x7f) continue;
    if (c == '.') {
      fields.emplace_back();
      inSuffix = false;
    } else if (!inSuffix && std::isdigit(c) != 0) {
      if (!(fields.back().number.empty() && c == '0')) fields.back().number += static_cast<char>(c);
    } else {
      inSuffix = true;
      fields.back().suffix += static_cast<char>(std::toupper(c));
    }
  }
  return fields;
}

int compareFields(const Field& first, const Field& second) {
  if (first.number.size() != second.number.size()) return first.number.size() < second.number.size() ? -1 : 1;
  if (const int numbers = first.number.compare(second.number); numbers != 0) return numbers < 0 ? -1 : 1;
  if (const int suffixes = first.suffix.compare(second.suffix); suffixes != 0) return suffixes < 0 ? -1 : 1;
  return 0;
}

}  // namespace

VersionOrder compareVersions(std::string_view first, std::string_view second) {
  const std::vector<Field> left = fieldsOf(first);
  const std::vector<Field> right = fieldsOf(second);
  const std::size_t count = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Field none;
    const int sign = compareFields(i < left.size() ? left[i] : none, i < right.size() ? right[i] : none);
    if (sign != 0) return {sign, i + 1 == count};
  }
  return {};
}

}  // namespace brisvane
