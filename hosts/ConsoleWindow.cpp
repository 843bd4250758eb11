#include "hosts/ConsoleWindow.h"

#include "hosts/ConsoleOperators.h"
#include "hosts/ExitStatus.h"
#include "hosts/SiteProbe.h"
#include "hosts/ShownText.h"
#include "platform/fs/File.h"

namespace hosts {

namespace {

bool readable(const std::string& path) {
  CFile file;
  if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone)) return false;
  file.Abort();
  return true;
}

}  // namespace

ConsoleWindow::ConsoleWindow(PushContext& push, CUpdateTransacation& session, const PackageContents& contents,
                             std::string packageVersion)
    : push_(push),
      session_(session),
      contents_(contents),
      packageVersion_(std::move(packageVersion)),
      report_(push.output, contents.packageSigned, packageVersion_) {}

bool ConsoleWindow::create() {
  return CreateEx(0, AfxRegisterWndClass(0), "Brisvane console", 0, 0, 0, 0, 0, nullptr, nullptr) != 0;
}

const MessageMap* ConsoleWindow::GetMessageMap() const {
  static constexpr MessageMapEntry entries[] = {
      msgmap::onMessage<&ConsoleWindow::OnConnect>(brisvane::kMsgConnect),
      msgmap::onMessage<&ConsoleWindow::OnFileTransfer>(brisvane::kMsgFileTransfer),
      msgmap::onMessage<&ConsoleWindow::OnAllFilesSent>(brisvane::kMsgAllFilesSent),
      msgmap::onMessage<&ConsoleWindow::OnVersionCheck>(brisvane::kMsgVersionCheck),
      msgmap::onMessage<&ConsoleWindow::OnPeerClosed>(brisvane::kMsgPeerClosed),
      msgmap::onMessage<&ConsoleWindow::OnSiteBusy>(brisvane::kMsgSiteBusy),
      msgmap::onMessage<&ConsoleWindow::OnFileNotWritten>(brisvane::kMsgFileNotWritten),
      msgmap::onMessage<&ConsoleWindow::OnProtocolError>(brisvane::kMsgProtocolError),
      msgmap::onMessage<&ConsoleWindow::OnPackageChanged>(brisvane::kMsgPackageChanged),
      msgmap::onMessage<&ConsoleWindow::OnDeltaStep>(brisvane::kMsgDeltaStep),
      msgmap::onTimer<&ConsoleWindow::OnTimer>(),
      msgmap::onRange<&ConsoleWindow::OnState>(brisvane::kMsgUpdateStateFirst, brisvane::kMsgUpdateStateLast),
  };
  static const MessageMap map{&CWnd::GetThisMessageMap, entries};
  return &map;
}

void ConsoleWindow::OnState(UINT message) {
  if (const auto code = report_.state(static_cast<int>(message - brisvane::kMsgUpdateStateOffset))) {
    finish(*code);
  }
}

void ConsoleWindow::finish(int code) {
  if (!outcome) {
    outcome = code;
  }
}

LRESULT ConsoleWindow::OnConnect(WPARAM wParam, LPARAM) {
  // "Connected" waits for the site's first answer: a busy site or one that does
  // not serve this console also accepts the connection first.
  if (wParam == 0) {
    push_.output.fail("brisvane console push: the site could not be reached: " +
                      connectFailureWords(push_.timer.expired() ? WSAETIMEDOUT : WSAGetLastError()));
    finish(kExitConnectFailed);
  } else {
    stage_ = Stage::VersionCheck;
    push_.output.event("connected");
  }
  return 0;
}

LRESULT ConsoleWindow::OnVersionCheck(WPARAM wParam, LPARAM lParam) {
  if (lParam == brisvane::kVersionRequested) {
    return 0;
  }
  siteAnswered_ = true;
  const std::string site = shownText(session_.GetSiteVersion().View());
  push_.output.event("site-version", JsonObject().add("version", session_.GetSiteVersion().View()));
  if (wParam) {
    push_.output.event("transfer-begins", JsonObject()
                                              .add("files", static_cast<unsigned long long>(contents_.files.size()))
                                              .add("bytes", contents_.totalBytes()));
    if (push_.options.firstInstall && brisvane::isFreshSiteVersion(session_.GetSiteVersion())) {
      say("connected; the site has no version installed (it reported \"NOT\"), the package is version " +
          packageVersion_);
      say("first install: the transfer begins");
    } else {
      say("connected; the site has version " + site + " installed, the package is version " + packageVersion_);
      say("version check passed: the transfer begins");
    }
    stage_ = Stage::Transfer;
    push_.output.progress().beginPackage(static_cast<unsigned>(contents_.files.size()), contents_.totalBytes());
    if (picture_ != nullptr) {
      picture_->beginPackage(contents_.totalBytes());
    }
  } else if (session_.ExtensionOffered() && session_.SiteFileLimit() &&
             contents_.largestFile() > *session_.SiteFileLimit()) {
    push_.output.fail("brisvane console push: the site takes files of at most " +
                      std::to_string(*session_.SiteFileLimit()) + " bytes (its BRISVANE_MAX_FILE_BYTES); the "
                      "package's largest file has " + std::to_string(contents_.largestFile()) +
                      " bytes: nothing was sent");
    finish(kExitFailure);
  } else if (contents_.needsPieces() && !session_.ExtensionOffered()) {
    push_.output.fail("brisvane console push: the site speaks only the original protocol, whose packets carry "
                      "files of at most " + std::to_string(brisvane::kLargestPacketFile) + " bytes; the package's "
                      "largest file has " + std::to_string(contents_.largestFile()) +
                      " bytes and goes only to a site that takes files in pieces: nothing was sent");
    finish(kExitFailure);
  } else if (push_.person.declined) {
    push_.output.event("declined");
    say("version check stopped: the update was declined " + versionsText(site, packageVersion_));
    finish(kExitDeclined);
  } else {
    say("version check stopped: the site reported no usable installed version (it reported \"" + site + "\")" +
        freshSiteHint(session_.GetSiteVersion()));
    finish(kExitNoSiteVersion);
  }
  return 0;
}

LRESULT ConsoleWindow::OnFileTransfer(WPARAM wParam, LPARAM lParam) {
  ConsoleProgress& progress = push_.output.progress();
  if (lParam == brisvane::kFileBegins) {
    fileName_ = static_cast<const char*>(session_.GetCurrentFileName());
    const std::size_t index = filesBegun_++;
    fileSize_ = index < contents_.files.size() ? contents_.files[index].size : 0;
    // The packet's own bytes (header and name block) go first.
    const auto packet = static_cast<unsigned long long>(session_.GetCurrentPacketBytes());
    overhead_ = packet > fileSize_ ? packet - fileSize_ : 0;
    progress.fileBegins(shownText(fileName_), fileSize_);
    push_.output.event("file-begins", JsonObject().add("file", fileName_).add("bytes", fileSize_));
    if (picture_ != nullptr) {
      picture_->fileBegins(static_cast<int>(packet), fileSize_);
    }
    SetTimer(kProgressTimer, 100);
    return 0;
  }
  KillTimer(kProgressTimer);
  if (picture_ != nullptr) {
    // A file that failed is shown as far as it went: the picture kept is where the push stopped.
    if (wParam) {
      picture_->fileDone();
    } else {
      picture_->progress(session_.GetSendedBytes());
    }
  }
  progress.fileEnded(wParam != 0);
  push_.output.event(wParam != 0 ? "file-sent" : "file-failed",
                     JsonObject().add("file", fileName_).add("bytes", fileSize_));
  if (!wParam && push_.timer.expired()) {
    // The time-out broke the send off: that, not the link, ended the push.
    push_.output.fail("brisvane console push: the time-out (" + std::to_string(push_.options.timeoutSeconds) +
                      " s) passed while sending " + shownText(fileName_) + "; nothing is installed");
    finish(kExitTimedOut);
  } else if (!wParam) {
    const std::size_t index = filesBegun_ - 1;
    fileFault_ = index < contents_.files.size() && !readable(contents_.files[index].path);
    push_.output.fail("brisvane console push: " + (fileName_.empty() ? std::string("a file") : shownText(fileName_)) +
                      " could not be sent; the transfer stops and nothing is installed");
    finish(kExitSendFailed);
  }
  return 0;
}

void ConsoleWindow::OnTimer(UINT_PTR id) {
  if (id == kProgressTimer) {
    const unsigned long long sent = session_.GetFileSentBytes();
    push_.output.progress().fileProgress(sent > overhead_ ? sent - overhead_ : 0);
    if (picture_ != nullptr) {
      picture_->progress(session_.GetSendedBytes());
    }
  } else if (id == PushTimer::kTimerId) {
    push_.timer.fire();
  }
}

LRESULT ConsoleWindow::OnAllFilesSent(WPARAM, LPARAM) {
  stage_ = Stage::SiteInstalls;
  push_.output.event("all-files-sent", JsonObject().add("bytes", contents_.totalBytes()));
  say("all files sent; the site installs them");
  return 0;
}

LRESULT ConsoleWindow::OnPeerClosed(WPARAM, LPARAM) {
  if (outcome) {
    return 0;
  }
  if (push_.timer.expired()) {
    // The time-out broke the connection off: the push says so itself.
    return 0;
  }
  if (!siteAnswered_) {
    // A site closes a console it does not serve before any packet, but a site that
    // stopped, or sent what is no packet, ends the same way here.
    closedUnanswered_ = true;
    finish(kExitNotAllowed);
  } else {
    push_.output.fail("brisvane console push: the site closed the connection before reporting the outcome");
    finish(kExitConnectionClosed);
  }
  return 0;
}

LRESULT ConsoleWindow::OnSiteBusy(WPARAM, LPARAM) {
  siteAnswered_ = true;
  push_.output.fail("brisvane console push: the site is busy with another console; try again later");
  finish(kExitSiteBusy);
  return 0;
}

LRESULT ConsoleWindow::OnFileNotWritten(WPARAM, LPARAM lParam) {
  fileFault_ = true;
  push_.output.fail(std::string("brisvane console push: the site could not write ") +
                    shownText(reinterpret_cast<const char*>(lParam)) +
                    ": setup was not asked for and nothing was installed");
  finish(kExitSendFailed);
  return 0;
}

LRESULT ConsoleWindow::OnPackageChanged(WPARAM, LPARAM lParam) {
  push_.output.fail(std::string("brisvane console push: ") + shownText(reinterpret_cast<const char*>(lParam)) +
                    "; setup was not asked for and nothing was installed");
  finish(kExitFailure);
  return 0;
}

LRESULT ConsoleWindow::OnDeltaStep(WPARAM wParam, LPARAM lParam) {
  using brisvane::DeltaStep;
  const auto& facts = *reinterpret_cast<const CUpdateTransacation::DeltaProgress*>(lParam);
  const auto count = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
  if (!facts.line.empty()) say(facts.line);
  switch (static_cast<DeltaStep>(wParam)) {
    case DeltaStep::Asked:
      push_.output.event("exchange-asked", JsonObject().add("files", count(facts.files)).add("bytes", count(facts.bytes)));
      break;
    case DeltaStep::Answered:
      push_.output.event("file-answered", JsonObject()
                                              .add("file", facts.file)
                                              .add("answer", facts.answer)
                                              .add("bytes", count(facts.bytes))
                                              .add("signature-bytes", count(facts.signatureBytes)));
      break;
    case DeltaStep::AllAnswered:
      push_.output.event("exchange-answered", JsonObject()
                                                  .add("files", count(facts.files))
                                                  .add("held", count(facts.held))
                                                  .add("signatures", count(facts.signatures))
                                                  .add("none", count(facts.none))
                                                  .add("signature-bytes", count(facts.signatureBytes)));
      break;
    case DeltaStep::DeltaBegins:
      push_.output.event("delta-begins", JsonObject().add("file", facts.file).add("bytes", count(facts.bytes)));
      break;
    case DeltaStep::DeltaSent:
      push_.output.event("delta-sent", JsonObject()
                                           .add("file", facts.file)
                                           .add("bytes", count(facts.bytes))
                                           .add("delta-bytes", count(facts.deltaBytes)));
      break;
    case DeltaStep::DeltaDropped:
      push_.output.event("delta-dropped", JsonObject().add("file", facts.file).add("bytes", count(facts.bytes)));
      break;
    case DeltaStep::Outcome:
      push_.output.event("delta-outcome", JsonObject().add("file", facts.file).add("outcome", facts.outcome));
      break;
  }
  return 0;
}

LRESULT ConsoleWindow::OnProtocolError(WPARAM wParam, LPARAM) {
  push_.output.fail("brisvane console push: the site sent packet " + std::to_string(static_cast<int>(wParam)) +
                    " out of turn: the push ends and its outcome is unknown");
  finish(kExitProtocolError);
  return 0;
}

}  // namespace hosts
