#pragma once

// How a socket's bytes reach a file: moved inside the kernel (splice(2) through a
// pipe) or copied through a buffer (recv and write). Which is faster depends on the
// machine (its kernel, processor caches and file system): on some, splicing into a
// file costs more than copying. So the process measures: the first large receives
// into files take turns between the two and are timed on the receiving thread's
// processor clock; once each way has carried enough bytes, the one cheaper per byte
// is kept for the rest of the process. Small receives are always copied: a pipe
// round costs more than copying a few KiB. Any thread may ask.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

enum class FileReceiveWay { Move, Copy };

// Below this a receive into a file is copied and not measured.
inline constexpr std::size_t kSmallFileReceive = std::size_t{64} << 10;
// Each way's share of the measurement: the bytes it must carry before the choice.
inline constexpr std::size_t kFileReceiveSample = std::size_t{16} << 20;

struct FileReceivePlan {
  FileReceiveWay way;
  bool timed;  // the receive is part of the measurement: report it with noteFileReceive
};

// The way for a receive of up to `count` bytes into a file.
[[nodiscard]] FileReceivePlan planFileReceive(std::size_t count);
// A timed receive's outcome: the bytes it carried and the thread's processor
// nanoseconds it took.
void noteFileReceive(FileReceiveWay way, std::size_t bytes, std::int64_t nanoseconds);
// The way chosen (measured or fixed), or nothing while the measurement runs.
[[nodiscard]] std::optional<FileReceiveWay> chosenFileReceiveWay();
// Fixes the way for large receives, or (nothing) starts the measurement again.
void setFileReceiveWay(std::optional<FileReceiveWay> fixed);

// The calling thread's processor time, in nanoseconds.
[[nodiscard]] std::int64_t threadProcessorNanoseconds();

}  // namespace platform
