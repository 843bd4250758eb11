#pragma once

// The folders that the browser shows, read from the file layer. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The machine's drive letters, upper case, in order; C is always there.
[[nodiscard]] std::vector<char> driveLetters();
// The folders inside a folder (Windows path), in case-insensitive name order.
[[nodiscard]] std::vector<std::string> subfolderNames(std::string_view folder);
// The Windows path ("C:\a\b", letter case as on disk) of an existing folder of one
// of the drives, as the file layer resolves the path; nothing otherwise.
[[nodiscard]] std::optional<std::string> resolveFolder(std::string_view path);

}  // namespace platform
