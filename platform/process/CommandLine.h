#pragma once

// A command line split as the platform splits it.
//
// The program name comes first: a name that begins with a double quote runs to
// the next double quote (backslashes are plain characters in it); any other name
// runs to the first blank (space or tab). The arguments after it follow the C
// runtime's rules: blanks outside quotes separate arguments; a double quote
// starts or ends a quoted part, and inside one two double quotes give one literal
// double quote; 2n backslashes before a double quote give n backslashes and the
// quote keeps its meaning, 2n+1 give n backslashes and a literal quote;
// backslashes anywhere else are plain characters.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProgramName {
  std::string name;
  std::size_t argumentsAt = 0;  // where the arguments begin in the command line
};

// The readings of the program name, in the order the platform tries them: a quoted
// name has one; an unquoted one is read up to its first blank, then, for a name
// that is a path with blanks in it, up to each following blank in turn (but never
// into a word that begins with "/", a switch). Leading blanks are skipped. Empty
// for a command line of blanks.
[[nodiscard]] std::vector<ProgramName> programNameReadings(std::string_view commandLine);

// The arguments in a text that follows the program name.
[[nodiscard]] std::vector<std::string> splitArguments(std::string_view arguments);

}  // namespace platform
