#pragma once

// The console's window: turns the session's messages into words, the progress of
// its files, and an outcome. One a push, on the push's thread.

#include <cstddef>
#include <optional>
#include <string>

#include "hosts/PackageCheck.h"
#include "hosts/ProgressPicture.h"
#include "hosts/PushContext.h"
#include "hosts/PushReport.h"
#include "hosts/RetryPolicy.h"
#include "module/Brisvane.h"

namespace hosts {

class ConsoleWindow : public CWnd {
 public:
  using Stage = TryStage;

  ConsoleWindow(PushContext& push, CUpdateTransacation& session, const PackageContents& contents,
                std::string packageVersion);

  bool create();

  std::optional<int> outcome;
  // The site closed the connection before any answer: what happened is not told
  // yet, for the push asks the site again to tell it (outcome is set all the same).
  [[nodiscard]] bool closedUnanswered() const { return closedUnanswered_; }
  // Every file handed to the link is not yet a site at its install: only the setup
  // request makes it one (a break before it is a break of the transfer).
  [[nodiscard]] Stage stage() const {
    return stage_ == Stage::SiteInstalls && !session_.SetupAsked() ? Stage::Transfer : stage_;
  }
  // A file failed for a reason another try would meet again: the site could not
  // write it, or this console can no longer read it.
  [[nodiscard]] bool fileFault() const { return fileFault_; }
  [[nodiscard]] const std::string& fileName() const { return fileName_; }
  // Also shows each file's progress in the picture's control.
  void showProgressIn(ProgressPicture* picture) { picture_ = picture; }

 protected:
  const MessageMap* GetMessageMap() const override;

 private:
  static constexpr UINT_PTR kProgressTimer = 1;

  void say(const std::string& text) { push_.output.say("console: " + text); }
  void finish(int code);

  LRESULT OnConnect(WPARAM wParam, LPARAM lParam);
  LRESULT OnVersionCheck(WPARAM wParam, LPARAM lParam);
  LRESULT OnFileTransfer(WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  LRESULT OnAllFilesSent(WPARAM wParam, LPARAM lParam);
  LRESULT OnPeerClosed(WPARAM wParam, LPARAM lParam);
  LRESULT OnSiteBusy(WPARAM wParam, LPARAM lParam);
  LRESULT OnFileNotWritten(WPARAM wParam, LPARAM lParam);
  LRESULT OnProtocolError(WPARAM wParam, LPARAM lParam);
  LRESULT OnPackageChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnDeltaStep(WPARAM wParam, LPARAM lParam);
  // A state the site reported (its message is the packet's type + kMsgUpdateStateOffset).
  void OnState(UINT message);

  PushContext& push_;
  CUpdateTransacation& session_;
  const PackageContents& contents_;
  const std::string packageVersion_;
  InstallReport report_;
  Stage stage_ = Stage::Connecting;
  bool siteAnswered_ = false;
  bool closedUnanswered_ = false;
  bool fileFault_ = false;
  std::string fileName_;
  std::size_t filesBegun_ = 0;
  unsigned long long fileSize_ = 0;
  unsigned long long overhead_ = 0;
  ProgressPicture* picture_ = nullptr;
};

}  // namespace hosts
