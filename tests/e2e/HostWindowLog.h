#pragma once

// The console host's window in the tests: a hidden window that records every
// message of the update session (1133 to 1342) with both its parameters, in the
// order they came. Used on the thread that created it.

#include <ostream>
#include <string>
#include <vector>

#include "platform/window/Wnd.h"

namespace testsupport {

struct HostMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const HostMessage&) const = default;
};

std::ostream& operator<<(std::ostream& out, const HostMessage& message);

class HostWindowLog : public CWnd {
 public:
  HostWindowLog();
  ~HostWindowLog() override;

  [[nodiscard]] const std::vector<HostMessage>& messages() const { return messages_; }
  [[nodiscard]] bool received(const HostMessage& message) const;
  [[nodiscard]] bool received(UINT message) const;
  // The file named by the last "not written" report (1156), "" before one.
  [[nodiscard]] const std::string& fileNotWritten() const { return fileNotWritten_; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<HostMessage> messages_;
  std::string fileNotWritten_;
};

}  // namespace testsupport
