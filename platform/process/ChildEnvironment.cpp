/*
 * Builds a child's environment by copying the process's entries or the caller's block, then
 * replacing the root variable.
 */
#include "platform/process/ChildEnvironment.h"

#include <cstring>
#include <string_view>

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kRootVariable = "BRISVANE_ROOT=";

std::vector<std::string> entriesOf(const char* block) {
  std::vector<std::string> entries;
  if (block == nullptr) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
  }
  // For "A=1\0B=2\0\0", used goes 0, 4, 8 and stops at the empty entry. An entry that crosses the
  // limit is cut there.
  std::size_t used = 0;
  while (used < kMaxEnvironmentBlock && block[used] != '\0') {
    const std::size_t length = ::strnlen(block + used, kMaxEnvironmentBlock - used);
    entries.emplace_back(block + used, length);
    used += length + 1;
  }
  return entries;
}

}  // namespace

std::vector<std::string> childEnvironment(const char* block, const std::string& machineRoot) {
  std::vector<std::string> entries = entriesOf(block);
  // Inherited values go first, so the child finds exactly one root entry.
  std::erase_if(entries, [](const std::string& entry) { return entry.starts_with(kRootVariable); });
  entries.push_back(std::string(kRootVariable) + machineRoot);
  return entries;
}

}  // namespace platform
