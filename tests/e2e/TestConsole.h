#pragma once

// The console in the test process: an update session with a recording host window
// (also the owner of the operator's boxes) and a package, driven the way a console
// host drives it, by pumping the thread's messages until the session reports how
// the update ended.
//
// Used on the thread that created it. usePackage (the check run), connect, push and
// pumpUntil dispatch that thread's messages while they wait: the handlers of every
// session and window of the thread run inside them, and so do the operator's
// answers to the version prompts.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/PackageManager.h"
#include "signing/PackageManifest.h"
#include "tests/e2e/HostWindowLog.h"
#include "update/UpdateTransacation.h"

namespace testsupport {

class TestConsole {
 public:
  TestConsole();

  // Opens the package folder with its check run and hands it to the session: 0, else
  // the code of the step that refused it.
  [[nodiscard]] long usePackage(const std::string& folder);
  // The signed package's manifest as the console's check gave it: each file is
  // checked by it as it is sent.
  void useSignedManifest(std::shared_ptr<const brisvane::PackageManifest> manifest) {
    session_.SetSignedManifest(std::move(manifest));
  }
  // Connects to a site on the loopback (the version check follows by itself).
  long connect(unsigned port);
  // connect, then pumps until the outcome; false when none came in time.
  bool push(unsigned port);
  // Dispatches the thread's messages until done holds, within the suite's patience.
  bool pumpUntil(const std::function<bool()>& done);
  // Until a message that ends the conversation for the console: setup succeeded or
  // failed, nothing installed (205, 207, 210), the version check stopped, a file
  // could not be sent or was not written by the site, the site busy, refused, gone
  // or out of turn, or a signed file changed.
  bool pumpUntilOutcome();
  [[nodiscard]] bool hasOutcome() const;

  [[nodiscard]] const std::vector<HostMessage>& messages() const { return window_.messages(); }
  [[nodiscard]] bool received(const HostMessage& message) const { return window_.received(message); }
  [[nodiscard]] bool received(UINT message) const { return window_.received(message); }
  [[nodiscard]] const std::string& fileNotWritten() const { return window_.fileNotWritten(); }
  [[nodiscard]] HWND promptOwner() const { return window_.m_hWnd; }
  [[nodiscard]] CPackageManager& package() { return package_; }
  [[nodiscard]] CUpdateTransacation& session() { return session_; }

 private:
  HostWindowLog window_;
  CPackageManager package_;
  CUpdateTransacation session_;  // last: it goes first, while the window it reports to is there
};

// The messages a console host sees for a successful update of a package of
// `files` files, from the connect to the site's report.
[[nodiscard]] std::vector<HostMessage> successfulUpdate(std::size_t files);
// The same up to the end of the transfer (1135).
[[nodiscard]] std::vector<HostMessage> transferOf(std::size_t files);
// The state messages (1329...) with zero parameters, in order.
[[nodiscard]] std::vector<HostMessage> states(std::initializer_list<UINT> messages);
[[nodiscard]] std::vector<HostMessage> operator+(std::vector<HostMessage> first, const std::vector<HostMessage>& second);

}  // namespace testsupport
