#include "hosts/SiteLog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "hosts/JsonLines.h"

namespace hosts {

namespace {

bool stamped(std::FILE* stream) {
  static const bool outStamped = ::isatty(STDOUT_FILENO) == 0;
  static const bool errStamped = ::isatty(STDERR_FILENO) == 0;
  return stream == stderr ? errStamped : outStamped;
}

void writeLine(std::FILE* stream, const char* prefix, const std::string& words) {
  std::string line = stamped(stream) ? jsonTimeNow() + " " : std::string();
  line += prefix;
  line += words;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

std::string formatted(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::vector<char> words(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
  std::vsnprintf(words.data(), words.size(), format, args);
  return words.data();
}

}  // namespace

void siteLine(const std::string& words) { writeLine(stdout, "site: ", words); }

void siteSay(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string words = formatted(format, args);
  va_end(args);
  siteLine(words);
}

void siteFailure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string words = formatted(format, args);
  va_end(args);
  writeLine(stderr, "brisvane site: ", words);
}

}  // namespace hosts
