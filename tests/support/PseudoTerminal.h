#pragma once

// A pseudo-terminal for tests of code that talks to a person: the code under test
// reads and writes the terminal side, the test types into and reads the other
// side. The terminal side neither echoes nor rewrites line ends, so what the test
// reads is exactly what was written.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/sync/UniqueFd.h"

namespace testsupport {

class PseudoTerminal {
 public:
  PseudoTerminal();

  // The descriptor the code under test uses for both reading and writing.
  [[nodiscard]] int terminalFd() const { return terminal_.get(); }
  [[nodiscard]] bool ready() const { return controller_.valid() && terminal_.valid(); }

  // Types text as the person would (a line ends with "\n").
  void type(std::string_view text) const;
  // Reads what the code wrote until text appears after everything already waited
  // for, or the limit passes; true when it appeared.
  bool waitFor(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Everything the code has written so far that has been read.
  [[nodiscard]] const std::string& output() const { return output_; }
  // Hangs up the person's side: the code then reads the end of input.
  void hangUp() { controller_.reset(); }

 private:
  platform::UniqueFd controller_;
  platform::UniqueFd terminal_;
  std::string output_;
  std::size_t seen_ = 0;
};

}  // namespace testsupport
