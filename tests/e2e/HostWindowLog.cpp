/*
 * Records the update session's messages as the window procedure receives them, for tests to search
 * by number alone or with both parameters. Messages outside that range go on to CWnd.
 */
#include "tests/e2e/HostWindowLog.h"

#include <algorithm>

#include "protocol/UpdateMessages.h"

namespace testsupport {

std::ostream& operator<<(std::ostream& out, const HostMessage& message) {
  return out << message.message << " (" << message.wParam << ", " << message.lParam << ")";
}

HostWindowLog::HostWindowLog() { CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr); }

HostWindowLog::~HostWindowLog() { DestroyWindow(); }

bool HostWindowLog::received(const HostMessage& message) const {
  return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
}

bool HostWindowLog::received(UINT message) const {
  return std::any_of(messages_.begin(), messages_.end(), [&](const HostMessage& m) { return m.message == message; });
}

LRESULT HostWindowLog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= brisvane::kMsgConnect && message <= brisvane::kMsgUpdateStateLast) {
    if (message == brisvane::kMsgFileNotWritten) {
      fileNotWritten_ = reinterpret_cast<const char*>(lParam);  // valid during the call only
      // The pointer would dangle in the log once the call returns, so the text is kept apart and
      // the entry holds 0; a search for this message must give lParam 0.
      lParam = 0;
    }
    messages_.push_back({message, wParam, lParam});
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace testsupport
