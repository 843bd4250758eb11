/*
 * Collects bytes from the descriptor in a buffer and cuts lines from it. Each round of readLine
 * first tries takeLine on what is buffered, then drains the thread's messages, and only then
 * blocks, so several lines that arrive in one read are returned without reading again. The end of
 * input is remembered, and buffered text is delivered before it is reported.
 */
#include "platform/controls/TerminalReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"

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
  auto queue = MessageQueue::current();
  Result result{Status::End, {}};
  for (;;) {
    if (takeLine(result)) {
      return result;
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return Result{Status::End, {}};
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      if (abandon && abandon()) {
        return Result{Status::Abandoned, {}};
      }
    }
    if (abandon && abandon()) {
      return Result{Status::Abandoned, {}};
    }
    // Starts as an index that cannot be the descriptor's, so a failed wait is not taken for input.
    std::size_t ready = SIZE_MAX;
    if (queue->waitForInput(std::nullopt, &fd_, 1, &ready)) {
      continue;  // messages first
    }
    if (ready == 0) {
      readAvailable();
    } else {
      ended_ = true;  // the wait itself failed: there is nothing more to wait for
    }
  }
}

}  // namespace platform
