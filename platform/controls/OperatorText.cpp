/*
 * Turns box answers and ANSI texts into what a terminal can show, turns typed text back into the
 * ANSI code page, and writes bytes out in full however few the descriptor takes at a time.
 */
#include "platform/controls/OperatorText.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text/CodePage.h"
#include "platform/window/Messages.h"

namespace platform {

std::string answerName(int answer) {
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    default:
      return std::to_string(answer);
  }
}

std::string toTerminalText(std::string_view text) {
  auto converted = convertText(text, CP_ACP, CP_UTF8);
  return converted ? *converted : std::string(text);
}

std::string fromTerminalText(std::string_view text) {
  auto converted = convertText(text, CP_UTF8, CP_ACP);
  return converted ? *converted : std::string(text);
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      // A non-blocking descriptor that is full is waited on without a time limit instead of being
      // retried in a busy loop.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
          return false;
        }
        continue;
      }
      return false;
    }
    // A write may take only part: 4 of 10 bytes leaves 6 for the next round.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace platform
