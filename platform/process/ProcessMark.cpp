#include "platform/process/ProcessMark.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "platform/process/ProcFile.h"
#include "platform/process/ProcessEnd.h"
#include "platform/sync/UniqueFd.h"

namespace platform {

namespace {

std::string newMark() {
  std::random_device source;
  std::string mark;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
    mark += part;
  }
  return mark;
}

// The whole environment a process was started with, NUL-separated.
std::string environmentOf(const char* pid) { return readProcFile(std::string("/proc/") + pid + "/environ"); }

bool carries(const std::string& environment, const std::string& entry) {
  for (std::size_t at = 0; at < environment.size();) {
    const std::size_t end = environment.find('\0', at);
    const std::string_view one(environment.data() + at, (end == std::string::npos ? environment.size() : end) - at);
    if (one == entry) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Descriptors of the processes that carry the entry. A process is held by its
// descriptor from here on, so a signal can never reach another that took its id.
std::vector<UniqueFd> findMarked(const std::string& entry) {
  std::vector<UniqueFd> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = ::getpid();
  while (const dirent* item = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (end == item->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    UniqueFd handle = openProcessDescriptor(static_cast<int>(pid));
    // Read after the descriptor is taken: the environment is then the held process's.
    if (handle && carries(environmentOf(item->d_name), entry)) found.push_back(std::move(handle));
  }
  ::closedir(proc);
  return found;
}

}  // namespace

const std::string& markStartedPrograms() {
  static const std::string mark = [] {
    std::string value = newMark();
    ::setenv(kStartedByVariable, value.c_str(), 1);
    return value;
  }();
  return mark;
}

int endMarkedPrograms(const std::string& mark, const Deadline& deadline) {
  if (mark.empty()) return 0;
  const std::string entry = std::string(kStartedByVariable) + "=" + mark;
  int count = 0;
  // Again until none is left: one that was starting a program as its parent was
  // ended leaves a child that the next look finds.
  for (;;) {
    std::vector<UniqueFd> marked = findMarked(entry);
    if (marked.empty()) return count;
    count += static_cast<int>(marked.size());
    if (!killAndWait(marked, deadline)) return -1;
  }
}

}  // namespace platform
