/*
 * Turns a start request into a posix_spawn call, handing suspended starts to spawnSuspended before
 * anything is set up. File actions prepare the child's descriptors and folder, attributes its
 * signals and process group, and two small owners release both on every return. A failure comes
 * back as an errno value in the result, with pid -1.
 */
#include "platform/process/Spawn.h"

#include <signal.h>
#include <spawn.h>

#include <cerrno>

#include "platform/process/SuspendedSpawn.h"

namespace platform {

// The pointers refer into the given strings, so the vector must outlive their use and stay
// unchanged. The closing null is what ends argv and envp for the exec.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

namespace {

// Owns the list of file actions; it is destroyed only if its initialisation succeeded, so callers
// check ok() before using get().
class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

}  // namespace

SpawnResult spawnProgram(const SpawnRequest& request) {
  if (request.suspended) return spawnSuspended(request);
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return {-1, ENOMEM, {}, {}};
  if (!request.inheritDescriptors && ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) {
    return {-1, ENOMEM, {}, {}};
  }
  // The folder changes before the exec, so a relative program path would be looked up from the new
  // folder.
  if (!request.directory.empty() &&
      ::posix_spawn_file_actions_addchdir_np(actions.get(), request.directory.c_str()) != 0) {
    return {-1, ENOMEM, {}, {}};
  }
  // Blocked and ignored signals outlast an exec, so both sets are given explicitly: nothing
  // blocked, everything back to its default.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
      ::posix_spawnattr_setsigdefault(attributes.get(), &all) != 0 ||
      ::posix_spawnattr_setpgroup(attributes.get(), 0) != 0) {
    return {-1, ENOMEM, {}, {}};
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // The group value 0 set above makes the child's own id its group id, but it takes effect only
  // with this flag; otherwise the child stays in the caller's group.
  if (request.ownProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
  if (::posix_spawnattr_setflags(attributes.get(), flags) != 0) return {-1, ENOMEM, {}, {}};
  const std::vector<char*> argv = pointersTo(request.arguments);
  const std::vector<char*> envp = pointersTo(request.environment);
  pid_t pid = -1;
  // The error is the return value, not errno.
  const int error = ::posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (error != 0) return {-1, error, {}, {}};
  return {pid, 0, {}, {}};
}

}  // namespace platform
