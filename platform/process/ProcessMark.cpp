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

// The whole environment a process was started with, NUL-separated; empty when it
// cannot be read (another user's process, one that has just ended).
std::string environmentOf(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/environ";
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!file) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(file.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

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
    UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    // Read after the descriptor is taken: the environment is then the held process's.
    if (handle && carries(environmentOf(item->d_name), entry)) found.push_back(std::move(handle));
  }
  ::closedir(proc);
  return found;
}

// Waits until every one of them has ended; false at the deadline.
bool waitForEnd(std::vector<UniqueFd>& processes, const Deadline& deadline) {
  std::vector<pollfd> fds;
  for (const UniqueFd& process : processes) fds.push_back({process.get(), POLLIN, 0});
  std::size_t ended = 0;
  while (ended < fds.size()) {
    const PollTimeout timeout = pollTimeoutUntil(deadline);
    const int ready = ::ppoll(fds.data(), fds.size(), timeout.pointer, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (pollfd& fd : fds) {
      if (fd.fd >= 0 && fd.revents != 0) {
        fd.fd = -1;  // ppoll skips negative descriptors
        ++ended;
      }
    }
  }
  return true;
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
    for (const UniqueFd& process : marked) ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
    count += static_cast<int>(marked.size());
    if (!waitForEnd(marked, deadline)) return -1;
  }
}

}  // namespace platform
