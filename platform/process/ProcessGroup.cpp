/*
 * Kills whole process groups, either at once through a handle still held or later from a saved
 * record. The record is made from /proc, so the leader must not have been reaped by then. Ending
 * by record scans /proc, holds each member by a descriptor, kills that batch and scans again until
 * a look finds no member.
 */
#include "platform/process/ProcessGroup.h"

#include <poll.h>
#include <signal.h>

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/ProcFile.h"
#include "platform/process/ProcessEnd.h"

#include "platform/process/ProcessObject.h"
#include "platform/sync/KernelObject.h"

namespace platform {

bool terminateProcessGroup(HANDLE process, DWORD limit) {
  const auto object = std::dynamic_pointer_cast<ProcessObject>(lookupHandle(process));
  if (!object || object->processId() <= 0) return false;
  if (::killpg(object->processId(), SIGKILL) != 0 && errno != ESRCH) return false;
  // Polled rather than reaped: the caller's handle still says how it ended.
  pollfd ended{object->pollFd(), POLLIN, 0};
  // A limit of 0xFFFFFFFF becomes -1 here, which poll takes as waiting without limit.
  while (::poll(&ended, 1, static_cast<int>(limit)) < 0 && errno == EINTR) {
  }
  return true;
}

namespace {

std::string bootId() {
  std::string id = readProcFile("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

struct ProcessStat {
  char state = 0;
  long group = 0;
  unsigned long long startTime = 0;
};

// From /proc/<pid>/stat: the fields after the command's closing parenthesis.
std::optional<ProcessStat> statOf(long pid) {
  const std::string text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
  // The last parenthesis counts, because a command name may hold some itself: in "7 (a) b) S 1 7"
  // the fields start at " S 1 7".
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcessStat stat;
  std::string skip;
  fields >> stat.state >> skip >> stat.group;
  // State, parent and group are fields 3 to 5; this passes over 6 to 21, so the next read is field
  // 22, the start time.
  for (int field = 6; field < 22; ++field) fields >> skip;
  fields >> stat.startTime;
  if (!fields) return std::nullopt;
  return stat;
}

enum class GroupLook { Members, Gone, Reused };

// Descriptors on the recorded group's living members, each confirmed after it is held.
GroupLook findMembers(const ProcessGroupRecord& record, std::vector<UniqueFd>& members) {
  const long leader = static_cast<long>(record.leader);
  // With leader 500 recorded at tick 9000, a process 500 started at tick 12000 that leads group
  // 500 means the id was handed out again.
  if (const auto stat = statOf(leader); stat && stat->startTime != record.startTime && stat->group == leader) {
    return GroupLook::Reused;
  }
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return GroupLook::Gone;
  const pid_t self = ::getpid();
  while (const dirent* item = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (end == item->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    const auto before = statOf(pid);
    // An equal start time is kept, since a child can start within the same clock tick as its
    // leader.
    if (!before || before->group != leader || before->startTime < record.startTime) continue;
    UniqueFd held = openProcessDescriptor(static_cast<int>(pid));
    // The id may have passed to another process between the first look and the open; an unchanged
    // start time shows the descriptor holds the one examined. Zombies are left out because they
    // stay listed until their parent reaps them, and the caller would keep finding them.
    const auto after = held ? statOf(pid) : std::nullopt;
    if (after && after->group == leader && after->startTime == before->startTime && after->state != 'Z') {
      members.push_back(std::move(held));
    }
  }
  ::closedir(proc);
  return members.empty() ? GroupLook::Gone : GroupLook::Members;
}

}  // namespace

std::optional<ProcessGroupRecord> recordProcessGroup(HANDLE process) {
  const auto object = std::dynamic_pointer_cast<ProcessObject>(lookupHandle(process));
  if (!object || object->processId() <= 0) return std::nullopt;
  const auto stat = statOf(object->processId());
  std::string boot = bootId();
  if (!stat || boot.empty()) return std::nullopt;
  return ProcessGroupRecord{static_cast<DWORD>(object->processId()), stat->startTime, std::move(boot)};
}

int endRecordedProcessGroup(const ProcessGroupRecord& record, const Deadline& deadline) {
  // Leader 0 is the default record; kernel threads report group 0, so a scan for it would match
  // them.
  if (record.leader == 0 || record.boot != bootId()) return 0;
  int count = 0;
  // Again until none is left: a member that was starting a program when the others
  // were ended leaves a child that the next look finds.
  for (;;) {
    std::vector<UniqueFd> members;
    if (findMembers(record, members) != GroupLook::Members) return count;
    count += static_cast<int>(members.size());
    // All rounds share the one deadline, so members that keep starting others cannot prolong the
    // call.
    if (!killAndWait(members, deadline)) return -1;
  }
}

}  // namespace platform
