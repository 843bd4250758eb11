#pragma once

// Publishes this process's titled top-level windows in the machine's windows
// folder, and runs the process's message endpoint while it has any.
//
// The endpoint starts with the first publication, in the folder of that moment,
// and is retired when the last one goes; the next publication starts a new
// endpoint (under a new name) in the folder of its own moment. So a process whose
// machine root changes while it has no published window joins the new machine.
// A retired endpoint finishes the requests it has taken and is joined later, by
// the next start or at the latest when the publisher goes.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/window/shared/ProcessIdentity.h"
#include "platform/window/shared/WindowEndpoint.h"

namespace platform {

class WindowPublisher {
 public:
  // `folder` names the windows folder; it is asked when an endpoint starts.
  explicit WindowPublisher(std::function<std::string()> folder);
  WindowPublisher(const WindowPublisher&) = delete;
  WindowPublisher& operator=(const WindowPublisher&) = delete;
  // Withdraws every publication and stops every endpoint (joining their threads).
  ~WindowPublisher();

  // The window table's observer: a top-level window was created, retitled or
  // destroyed. Publishes it while it exists with a title, withdraws it otherwise.
  // Any thread, also inside a window procedure; never waits for another thread. It
  // takes the window table's lock inside its own, so it must not be called with
  // the table's lock held (the table calls its observer without it).
  void update(HWND hwnd, const std::string& title, bool exists);

  // Whether the window is published here (for the finder: a publication of this
  // process whose window is gone is stale).
  [[nodiscard]] bool publishes(std::uint64_t window) const;

 private:
  bool startEndpointLocked(std::vector<std::unique_ptr<WindowEndpoint>>& finished);
  void withdrawLocked(HWND hwnd);

  const std::function<std::string()> folderOf_;
  const ProcessIdentity self_;
  mutable std::mutex mutex_;
  std::string folder_;  // where the running endpoint and the publications are
  std::unique_ptr<WindowEndpoint> endpoint_;
  std::vector<std::unique_ptr<WindowEndpoint>> retired_;
  std::map<HWND, std::string> published_;  // window -> its file name
  unsigned nextEndpoint_ = 1;
};

}  // namespace platform
