#pragma once

// As on the platform, a program is known by its name: a file created with one of
// these endings is made executable.

#include <array>
#include <string_view>

namespace platform {

[[nodiscard]] inline bool isProgramName(std::string_view name) noexcept {
  constexpr std::array<std::string_view, 4> kEndings{".exe", ".com", ".bat", ".cmd"};
  if (name.size() < 4) return false;
  const std::string_view ending = name.substr(name.size() - 4);
  for (const std::string_view wanted : kEndings) {
    bool same = true;
    for (std::size_t i = 0; i < 4 && same; ++i) {
      const char ch = ending[i] >= 'A' && ending[i] <= 'Z' ? static_cast<char>(ending[i] - 'A' + 'a') : ending[i];
      same = ch == wanted[i];
    }
    if (same) return true;
  }
  return false;
}

// The mode bits with execute added wherever read is allowed.
[[nodiscard]] constexpr unsigned executableMode(unsigned mode) noexcept { return mode | ((mode & 0444u) >> 2); }

}  // namespace platform
