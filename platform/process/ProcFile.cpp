#include "platform/process/ProcFile.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/sync/UniqueFd.h"

namespace platform {

std::string readProcFile(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!file) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(file.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

}  // namespace platform
