/*
 * Splits a command line in two stages. programNameReadings lists the possible program names, each
 * with the offset where its arguments would begin; the caller picks one and passes the rest to
 * splitArguments, which makes one pass with a quoted flag.
 */
#include "platform/process/CommandLine.h"

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

}  // namespace

std::vector<ProgramName> programNameReadings(std::string_view commandLine) {
  std::vector<ProgramName> readings;
  const std::size_t start = skipBlanks(commandLine, 0);
  if (start == commandLine.size()) return readings;
  if (commandLine[start] == '"') {
    const std::size_t close = commandLine.find('"', start + 1);
    const std::size_t end = close == std::string_view::npos ? commandLine.size() : close;
    // Without a closing quote the name takes the whole rest and the arguments are empty.
    readings.push_back({std::string(commandLine.substr(start + 1, end - start - 1)),
                        close == std::string_view::npos ? end : close + 1});
    return readings;
  }
  // For C:\a b /x the readings are C:\a with arguments at 4, then C:\a b with arguments at 6; the
  // switch ends the search.
  std::size_t end = start;
  for (;;) {
    while (end < commandLine.size() && !isBlank(commandLine[end])) ++end;
    readings.push_back({std::string(commandLine.substr(start, end - start)), end});
    if (end == commandLine.size()) return readings;
    end = skipBlanks(commandLine, end);
    // A word that begins with "/" is a switch: on this platform it would read as a
    // folder of the name, never as part of a file name with blanks.
    if (end == commandLine.size() || commandLine[end] == '/') return readings;
  }
}

std::vector<std::string> splitArguments(std::string_view arguments) {
  std::vector<std::string> result;
  std::size_t at = skipBlanks(arguments, 0);
  while (at < arguments.size()) {
    std::string argument;
    bool quoted = false;
    while (at < arguments.size() && (quoted || !isBlank(arguments[at]))) {
      const char c = arguments[at];
      if (c == '\\') {
        std::size_t slashes = 0;
        while (at < arguments.size() && arguments[at] == '\\') {
          ++slashes;
          ++at;
        }
        if (at < arguments.size() && arguments[at] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote. Two give one
          // backslash, and the quote is left for the next pass to open or close a quoted part.
          argument.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            argument += '"';
            ++at;
          }
        } else {
          argument.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // A doubled quote adds one quote and the text stays quoted.
        if (quoted && at + 1 < arguments.size() && arguments[at + 1] == '"') {
          argument += '"';
          at += 2;
          continue;
        }
        quoted = !quoted;
        ++at;
        continue;
      }
      argument += c;
      ++at;
    }
    // Pushed even when empty, so "" yields an empty argument.
    result.push_back(std::move(argument));
    at = skipBlanks(arguments, at);
  }
  return result;
}

}  // namespace platform
