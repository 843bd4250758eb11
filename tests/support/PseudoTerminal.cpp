/*
 * Opens both sides of a pseudo-terminal and plays the person at the controlling side. The
 * constructor unlocks the controller, opens the terminal side by name and adjusts its mode before
 * a test uses it. type() writes to the controller, while waitFor() gathers what comes back in
 * output_ and moves seen_ past each match, so successive waits follow the order of the output.
 */
#include "tests/support/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace testsupport {

PseudoTerminal::PseudoTerminal() : controller_(::posix_openpt(O_RDWR | O_NOCTTY)) {
  if (!controller_ || ::grantpt(controller_.get()) != 0 || ::unlockpt(controller_.get()) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << errno;
    return;
  }
  const char* name = ::ptsname(controller_.get());
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
  terminal_.reset(name ? ::open(name, O_RDWR | O_NOCTTY) : -1);
  termios mode{};
  if (!terminal_ || ::tcgetattr(terminal_.get(), &mode) != 0) {
    ADD_FAILURE() << "cannot open the terminal side";
    return;
  }
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(terminal_.get(), TCSANOW, &mode);
}

void PseudoTerminal::type(std::string_view text) const {
  while (!text.empty()) {
    const ssize_t written = ::write(controller_.get(), text.data(), text.size());
    if (written <= 0) {
      ADD_FAILURE() << "cannot type into the terminal";
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PseudoTerminal::waitFor(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The search covers text read earlier but not yet waited for. With "ab ab" in output_, the
    // first wait for "ab" sets seen_ to 2, and a second finds the one at 3 and sets it to 5.
    if (const auto at = output_.find(text, seen_); at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd readable{controller_.get(), POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[1024];
    const ssize_t got = ::read(controller_.get(), buffer, sizeof buffer);
    if (got <= 0) {
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace testsupport
