#include "platform/process/CrashPoint.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace platform {

void crashPoint(const char* name) {
  const char* wanted = std::getenv(kCrashAtVariable);
  if (wanted != nullptr && std::strcmp(wanted, name) == 0) {
    ::raise(SIGKILL);
  }
}

}  // namespace platform
