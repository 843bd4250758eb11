#pragma once

// Texts that operators write for people: box answers by name, and the conversion
// between the ANSI code page and the terminal's UTF-8.

#include <string>
#include <string_view>

namespace platform {

// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", or the number.
[[nodiscard]] std::string answerName(int answer);
// ANSI code page to UTF-8 and back; a text that does not convert is kept as it is.
[[nodiscard]] std::string toTerminalText(std::string_view text);
[[nodiscard]] std::string fromTerminalText(std::string_view text);
// Writes all of text to the descriptor (not owned); false when it cannot.
bool writeAll(int fd, std::string_view text);

}  // namespace platform
