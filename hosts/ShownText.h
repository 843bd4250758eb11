#pragma once

// Text that came from a peer or a file, made safe to print on a terminal: a site's
// version, the names and descriptions of the site list, a setup's reason. Nothing in
// it can move the cursor, clear the screen, set a title or reverse the line.

#include <string>
#include <string_view>

namespace hosts {

// Printable UTF-8 as it is; every control character (C0, DEL, C1), bidirectional
// override or line separator, and every byte that is not part of valid UTF-8, as
// \xNN per byte. A backslash stays as it is: the paths shown are Windows paths.
[[nodiscard]] std::string shownText(std::string_view text);

// The length of the valid UTF-8 sequence at the start of the text (of 2 to 4
// bytes); 0 when none starts there.
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view text);

}  // namespace hosts
