#pragma once

// The pipe through which a socket's bytes are spliced into a file: splice(2) moves
// bytes only between a pipe and something else, so a socket's receive goes socket ->
// pipe -> file. Each socket that receives into files keeps one, made on first use and
// empty between calls. Used by one thread at a time, as its socket is.

#include <optional>

#include "platform/sync/UniqueFd.h"

namespace platform {

class SplicePipe {
 public:
  // A pipe as large as the system allows without privileges (so one splice takes
  // up to a MiB), or nothing when no pipe can be had.
  [[nodiscard]] static std::optional<SplicePipe> make();

  [[nodiscard]] int readEnd() const noexcept { return read_.get(); }
  [[nodiscard]] int writeEnd() const noexcept { return write_.get(); }
  // Empties the pipe into the file: 0, or the errno of the first failure, the bytes
  // still in the pipe then dropped.
  [[nodiscard]] int drainInto(int fileDescriptor, std::size_t count);

 private:
  SplicePipe(UniqueFd read, UniqueFd write) : read_(std::move(read)), write_(std::move(write)) {}
  // Reads what is left in the pipe and throws it away.
  void discard(std::size_t count);
  // Copies what is left in the pipe into a file that cannot be spliced into.
  [[nodiscard]] int copyInto(int fileDescriptor, std::size_t count);

  UniqueFd read_;
  UniqueFd write_;
};

}  // namespace platform
