#include "hosts/SiteLog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "hosts/JsonLines.h"

namespace hosts {

namespace {

bool stampedLines() {
  static const bool stamped = ::isatty(STDOUT_FILENO) == 0;
  return stamped;
}

}  // namespace

void siteLine(const std::string& words) {
  std::string line = stampedLines() ? jsonTimeNow() + " " : std::string();
  line += "site: ";
  line += words;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void siteSay(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::vector<char> words(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
  std::vsnprintf(words.data(), words.size(), format, args);
  va_end(args);
  siteLine(words.data());
}

}  // namespace hosts
