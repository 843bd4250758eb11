#include "platform/controls/TerminalReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/window/Pump.h"

namespace platform {

bool TerminalReader::takeLine(Result& result) {
  const auto end = pending_.find('\n');
  if (end == std::string::npos) {
    // Bounds the buffer when no line end comes: past 4096 bytes the text so far is thrown away,
    // and the flag marks the rest of that line for dropping.
    if (pending_.size() > kLongestLine) {
      dropping_ = true;
      pending_.clear();
    }
    if (!ended_) {
      return false;
    }
    // The last line may lack its line end.
    const bool tail = !pending_.empty() && !dropping_;
    result = tail ? Result{Status::Line, std::move(pending_)} : Result{dropping_ ? Status::TooLong : Status::End, {}};
    // A moved-from string has no guaranteed content, so it is emptied explicitly. With the flag
    // reset as well, the next call reports End.
    pending_.clear();
    dropping_ = false;
    return true;
  }
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  if (dropping_ || line.size() > kLongestLine) {
    dropping_ = false;
    result = Result{Status::TooLong, {}};
  } else {
    result = Result{Status::Line, std::move(line)};
  }
  return true;
}

void TerminalReader::readAvailable() {
  char buffer[4096];
  const ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got > 0) {
    pending_.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    ended_ = true;  // end of input, or a terminal that has gone (EIO)
  }
}

TerminalReader::Result TerminalReader::readLine(const std::function<bool()>& abandon) {
  const pollfd input{fd_, POLLIN, 0};
  QueueWaitOptions options;
  options.done = abandon;
  options.keepQuit = true;
  options.descriptors = std::span<const pollfd>(&input, 1);
  Result result{Status::End, {}};
  for (;;) {
    if (takeLine(result)) {
      return result;
    }
    switch (waitOnQueue(std::nullopt, options).kind) {
      case QueueWaitEnd::Kind::Ready:
        readAvailable();
        break;
      case QueueWaitEnd::Kind::Done:
        return Result{Status::Abandoned, {}};
      case QueueWaitEnd::Kind::Quit:
        return Result{Status::End, {}};
      default:
        ended_ = true;  // the wait itself failed: there is nothing more to wait for
        break;
    }
  }
}

}  // namespace platform
