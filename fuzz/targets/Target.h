#pragma once

// What every libFuzzer target shares: a machine root of its own for the process
// (removed at exit), and the run of one check, which stops the fuzzer with the
// check's words when a property fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/MachineRoot.h"

namespace fuzztarget {

// In memory where the system offers it: a file rewritten a million times must not
// cost a disk flush each time.
inline std::filesystem::path scratchFolder() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

inline void useScratchMachineRoot() {
  std::string pattern = (scratchFolder() / "brisvane-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  static const std::string root = pattern;
  platform::setMachineRoot(root);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  });
}

inline int run(std::string (*check)(std::string_view), const std::uint8_t* data, std::size_t size) {
  const std::string problem = check(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "property failed: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace fuzztarget

#define BRISVANE_FUZZ_TARGET(check)                                                  \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                               \
    fuzztarget::useScratchMachineRoot();                                             \
    return 0;                                                                        \
  }                                                                                  \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return fuzztarget::run(check, data, size);                                       \
  }
