#pragma once

// Reads lines from a terminal (or any descriptor, not owned) on a thread that
// keeps its messages flowing: while no whole line is there, the calling thread's
// messages are removed and dispatched, and the thread blocks in the queue's one wait
// (platform/window/Pump.h) with the descriptor beside its queue. So any window procedure, timer or
// sent message of the calling thread can run inside readLine.

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

class TerminalReader {
 public:
  // Longer lines are refused (TooLong) and dropped up to their end.
  static constexpr std::size_t kLongestLine = 4096;

  enum class Status { Line, End, TooLong, Abandoned };
  struct Result {
    Status status;
    std::string line;  // without its line end
  };

  explicit TerminalReader(int fd) : fd_(fd) {}

  // On the thread whose messages are to flow. abandon is asked after each message:
  // true ends the wait (Abandoned). WM_QUIT ends it as the end of input does, and
  // is posted again for the thread's own loop.
  Result readLine(const std::function<bool()>& abandon);

 private:
  bool takeLine(Result& result);
  void readAvailable();

  int fd_;
  std::string pending_;
  bool ended_ = false;
  bool dropping_ = false;  // inside a line that was too long
};

}  // namespace platform
