#pragma once

// The installed product's files as bases for deltas, found by name in the product's
// folder: the package's files are bare names, which its setup put somewhere below
// that folder. A search is bounded in depth and in the entries it looks at, and
// follows no symbolic link. What it finds is only a base, so a wrong match costs
// a delta that saves less, or a file sent whole, never a wrong file.

#include <optional>
#include <string>
#include <string_view>

namespace brisvane {

inline constexpr int kInstalledSearchDepth = 4;
inline constexpr int kInstalledSearchEntries = 20000;

// The host path of a regular file of that name below the folder, nearest the top
// first, in name order; in each folder the exact name before one that differs
// in ASCII case.
[[nodiscard]] std::optional<std::string> findInstalledFile(const std::string& productHostFolder, std::string_view name);

}  // namespace brisvane
