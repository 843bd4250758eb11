#pragma once

// The text form of the service's files under <root>/ras/: sections of named values,
//
//   [Tarn Network]
//   PhoneNumber=5551234
//
// in the order they were written. Bytes that would break the form (control
// characters, '%', and ']' in a section's name) are written as %XX. Reading is
// lenient: a line that is neither a section nor a value is skipped, so a file an
// administrator has mangled loses that line and no more.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ras {

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;

  [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
  void set(std::string key, std::string value);
};

[[nodiscard]] std::vector<Section> parseSections(std::string_view text);
[[nodiscard]] std::string formatSections(const std::vector<Section>& sections);

}  // namespace platform::ras
