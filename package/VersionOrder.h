#pragma once

// The order of two version texts, field by field as numbers: "10.0.0.0001" is
// newer than "9.0.0.0001", and build 0010 newer than 0009. Fields are what the dots
// part; a field is read as its leading digits, a number of any length (leading
// zeros aside), and what follows them, a suffix that orders a field after the same
// number without it ("20B" after "20", "20C" after "20B", letter case aside). A
// missing field counts as 0, so "1.2" and "1.2.0" are one version. Spaces, line
// ends and other control characters are not part of a version. Any thread.

#include <string_view>

#include "platform/Api.h"

namespace brisvane {

struct VersionOrder {
  int sign = 0;             // below 0: the first is older; 0: the same; above 0: newer
  bool lastField = false;   // the first field that differs is the last of the longer one
};

[[nodiscard]] BRISVANE_API VersionOrder compareVersions(std::string_view first, std::string_view second);

}  // namespace brisvane
