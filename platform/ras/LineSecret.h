#pragma once

// What a line keeps of the password it accepts: a salted PBKDF2-SHA256 check, never
// the password itself, so nothing under <root>/ras/ gives it away.

#include <optional>
#include <string>
#include <string_view>

namespace platform::ras {

// nullopt when no random salt can be had.
[[nodiscard]] std::optional<std::string> makePasswordCheck(std::string_view password);
// False also for a check that is not of that form.
[[nodiscard]] bool passwordMatches(std::string_view password, const std::string& check);

}  // namespace platform::ras
