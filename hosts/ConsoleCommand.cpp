// brisvane console push|status: pushes an install package to a site and tells, in
// words, what happens: the package check, the connection, the version check, every
// file with its progress, and every stage the site reports, ending with a status
// that says how it ended. status asks a site's installed version and nothing more.

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hosts/Commands.h"
#include "hosts/ConsoleDial.h"
#include "hosts/ConsoleProgress.h"
#include "hosts/FleetPush.h"
#include "hosts/HostSupport.h"
#include "hosts/PackageCheck.h"
#include "hosts/PrefixedOutput.h"
#include "hosts/ProgressPicture.h"
#include "hosts/PushSignature.h"
#include "hosts/SiteList.h"
#include "hosts/SiteProbe.h"
#include "hosts/StopSignals.h"
#include "module/Brisvane.h"
#include "platform/controls/DefaultOperator.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/Operator.h"
#include "platform/controls/TerminalOperator.h"
#include "platform/window/Pump.h"

namespace hosts {

namespace {

struct PushOptions {
  std::string site;                // the one site of a push to one site
  std::vector<std::string> sites;  // every --site given
  bool allSites = false;
  int parallel = 4;
  std::string package;
  bool choose = false;
  bool yes = false;
  bool no = false;
  bool dryRun = false;
  int timeoutSeconds = 600;
  std::string progressPicture;
  DialOptions dial;
};

// Where a push's words go: standard output and error, or, for a push to one of
// several sites, that site's own prefixed lines (set on its thread).
thread_local std::FILE* tText = nullptr;
thread_local std::FILE* tErrors = nullptr;
std::FILE* textOut() { return tText != nullptr ? tText : stdout; }
std::FILE* errorOut() { return tErrors != nullptr ? tErrors : stderr; }

struct StatusOptions {
  std::string site;
  int timeoutSeconds = 30;
};

// A box's text on one line.
std::string oneLine(std::string text) {
  for (auto& ch : text) {
    if (ch == '\n') {
      ch = ' ';
    }
  }
  return text;
}

// Answers the version questions with --yes or --no, and tells what it answered.
// The folder dialog of --choose still needs a folder: it goes to the operator
// that reads standard input.
class FixedAnswer : public platform::Operator {
 public:
  FixedAnswer(bool yes, std::shared_ptr<platform::Operator> dialogs) : yes_(yes), dialogs_(std::move(dialogs)) {}
  int answerBox(const platform::MessageBoxRequest& box) override {
    const bool question = platform::boxHasAnswer(box.style, IDYES);
    std::fprintf(textOut(), "console: question: %s -> %s\n", oneLine(box.text).c_str(),
                 question ? (yes_ ? "yes" : "no") : "ok");
    std::fflush(textOut());
    if (!question) {
      return IDOK;
    }
    return yes_ ? IDYES : IDNO;
  }
  bool actOnDialog(HWND dialog) override { return dialogs_->actOnDialog(dialog); }

 private:
  bool yes_;
  std::shared_ptr<platform::Operator> dialogs_;
};

// Puts both versions into each version question, and remembers whether the
// operator declined one, which tells a declined update from a site without a
// usable version.
class ConsoleOperator : public platform::Operator {
 public:
  explicit ConsoleOperator(std::shared_ptr<platform::Operator> inner) : inner_(std::move(inner)) {}
  int answerBox(const platform::MessageBoxRequest& box) override {
    platform::MessageBoxRequest shown = box;
    if (versions && platform::boxHasAnswer(box.style, IDYES)) {
      shown.text += "\n" + versions();
    }
    const int answer = inner_->answerBox(shown);
    if (answer == IDNO) {
      declined = true;
    }
    return answer;
  }
  bool actOnDialog(HWND dialog) override { return inner_->actOnDialog(dialog); }

  std::function<std::string()> versions;
  bool declined = false;

 private:
  std::shared_ptr<platform::Operator> inner_;
};

// The operator of the thread that asks: each site of a fleet push has its own (its
// versions, whether it was declined), and they answer one at a time.
class ThreadOperator : public platform::Operator {
 public:
  static inline thread_local platform::Operator* current = nullptr;
  int answerBox(const platform::MessageBoxRequest& box) override {
    const std::lock_guard lock(mutex_);
    return current != nullptr ? current->answerBox(box) : IDCANCEL;
  }
  bool actOnDialog(HWND dialog) override {
    const std::lock_guard lock(mutex_);
    return current != nullptr && current->actOnDialog(dialog);
  }

 private:
  std::mutex mutex_;
};

std::string versionsText(const std::string& site, const std::string& package) {
  return "(the site has version " + site + " installed; the package is version " + package + ")";
}

// The push's time-out, as a thread timer. It runs inside the blocking calls too
// (the connect, a send), and breaks off the one under way.
struct TimeoutTimer {
  static void fire(HWND, UINT, UINT_PTR, DWORD) {
    expired = true;
    if (session != nullptr) {
      session->CancelNetOperation();
    }
  }
  // One timer a thread: each site of a fleet push has its own.
  static inline thread_local bool expired = false;
  static inline thread_local CUpdateTransacation* session = nullptr;
};

// The console's window: turns the session's messages into words and an outcome.
class ConsoleWindow : public CWnd {
 public:
  enum class Stage { Connecting, VersionCheck, Transfer, SiteInstalls };

  ConsoleWindow(CUpdateTransacation& session, ConsoleOperator& person, ConsoleProgress& progress,
                const PackageContents& contents, std::string packageVersion)
      : session_(session),
        operator_(person),
        progress_(progress),
        contents_(contents),
        packageVersion_(std::move(packageVersion)) {}

  bool create() { return CreateEx(0, AfxRegisterWndClass(0), "Brisvane console", 0, 0, 0, 0, 0, nullptr, nullptr) != 0; }

  std::optional<int> outcome;
  [[nodiscard]] Stage stage() const { return stage_; }
  [[nodiscard]] const std::string& fileName() const { return fileName_; }
  // Also shows each file's progress in the picture's control.
  void showProgressIn(ProgressPicture* picture) { picture_ = picture; }
  bool packageSigned = false;

 protected:
  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {
        msgmap::onMessage<&ConsoleWindow::OnConnect>(brisvane::kMsgConnect),
        msgmap::onMessage<&ConsoleWindow::OnFileTransfer>(brisvane::kMsgFileTransfer),
        msgmap::onMessage<&ConsoleWindow::OnAllFilesSent>(brisvane::kMsgAllFilesSent),
        msgmap::onMessage<&ConsoleWindow::OnVersionCheck>(brisvane::kMsgVersionCheck),
        msgmap::onMessage<&ConsoleWindow::OnPeerClosed>(brisvane::kMsgPeerClosed),
        msgmap::onMessage<&ConsoleWindow::OnSiteBusy>(brisvane::kMsgSiteBusy),
        msgmap::onMessage<&ConsoleWindow::OnFileNotWritten>(brisvane::kMsgFileNotWritten),
        msgmap::onMessage<&ConsoleWindow::OnProtocolError>(brisvane::kMsgProtocolError),
        msgmap::onTimer<&ConsoleWindow::OnTimer>(),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= brisvane::kMsgUpdateStateFirst && message <= brisvane::kMsgUpdateStateLast) {
      OnState(static_cast<int>(message - brisvane::kMsgUpdateStateOffset));
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  static constexpr UINT_PTR kProgressTimer = 1;

  void say(const std::string& text) { progress_.say("console: " + text); }

  void finish(int code) {
    if (!outcome) {
      outcome = code;
    }
  }

  LRESULT OnConnect(WPARAM wParam, LPARAM) {
    // "Connected" waits for the site's first answer: a busy site or one that does
    // not serve this console also accepts the connection first.
    if (wParam == 0) {
      progress_.clear();
      std::fprintf(errorOut(), "brisvane console push: the site could not be reached: %s\n",
                   connectFailureWords(TimeoutTimer::expired ? WSAETIMEDOUT : WSAGetLastError()).c_str());
      finish(kExitConnectFailed);
    } else {
      stage_ = Stage::VersionCheck;
    }
    return 0;
  }

  LRESULT OnVersionCheck(WPARAM wParam, LPARAM lParam) {
    if (lParam == brisvane::kVersionRequested) {
      return 0;
    }
    siteAnswered_ = true;
    const std::string site(session_.GetSiteVersion().View());
    if (wParam) {
      say("connected; the site has version " + site + " installed, the package is version " + packageVersion_);
      say("version check passed: the transfer begins");
      stage_ = Stage::Transfer;
      progress_.beginPackage(static_cast<unsigned>(contents_.files.size()), contents_.totalBytes());
    } else if (operator_.declined) {
      say("version check stopped: the update was declined " + versionsText(site, packageVersion_));
      finish(kExitDeclined);
    } else {
      say("version check stopped: the site reported no usable installed version (it reported \"" + site + "\")");
      finish(kExitNoSiteVersion);
    }
    return 0;
  }

  LRESULT OnFileTransfer(WPARAM wParam, LPARAM lParam) {
    if (lParam == brisvane::kFileBegins) {
      fileName_ = static_cast<const char*>(session_.GetCurrentFileName());
      const std::size_t index = filesBegun_++;
      fileSize_ = index < contents_.files.size() ? contents_.files[index].size : 0;
      // The packet's own bytes (header and name block) go first.
      const auto packet = static_cast<unsigned long long>(session_.GetCurrentPacketBytes());
      overhead_ = packet > fileSize_ ? packet - fileSize_ : 0;
      progress_.fileBegins(fileName_, fileSize_);
      if (picture_ != nullptr) {
        picture_->fileBegins(static_cast<int>(packet));
      }
      SetTimer(kProgressTimer, 100);
      return 0;
    }
    KillTimer(kProgressTimer);
    if (wParam && picture_ != nullptr) {
      picture_->fileDone();
    }
    progress_.fileEnded(wParam != 0);
    if (!wParam) {
      progress_.clear();
      std::fprintf(errorOut(), "brisvane console push: %s could not be sent; the transfer stops and nothing is installed\n",
                   fileName_.empty() ? "a file" : fileName_.c_str());
      finish(kExitSendFailed);
    }
    return 0;
  }

  void OnTimer(UINT_PTR id) {
    if (id == kProgressTimer) {
      const auto sent = static_cast<unsigned long long>(session_.GetSendedBytes());
      progress_.fileProgress(sent > overhead_ ? sent - overhead_ : 0);
      if (picture_ != nullptr) {
        picture_->progress(session_.GetSendedBytes());
      }
    }
  }

  LRESULT OnAllFilesSent(WPARAM, LPARAM) {
    stage_ = Stage::SiteInstalls;
    say("all files sent; the site installs them");
    return 0;
  }

  LRESULT OnPeerClosed(WPARAM, LPARAM) {
    if (outcome) {
      return 0;
    }
    progress_.clear();
    if (!siteAnswered_) {
      // The site closes a console it does not serve before any packet.
      std::fprintf(errorOut(),
                   "brisvane console push: the site closed the connection without answering, as a site does for a "
                   "console that is not on its allow list (add this console there with brisvane site --allow)\n");
      finish(kExitNotAllowed);
    } else {
      std::fprintf(errorOut(), "brisvane console push: the site closed the connection before reporting the outcome\n");
      finish(kExitConnectionClosed);
    }
    return 0;
  }

  LRESULT OnSiteBusy(WPARAM, LPARAM) {
    siteAnswered_ = true;
    progress_.clear();
    std::fprintf(errorOut(), "brisvane console push: the site is busy with another console; try again later\n");
    finish(kExitSiteBusy);
    return 0;
  }

  LRESULT OnFileNotWritten(WPARAM, LPARAM lParam) {
    progress_.clear();
    std::fprintf(errorOut(),
                 "brisvane console push: the site could not write %s: setup was not asked for and nothing was "
                 "installed\n",
                 reinterpret_cast<const char*>(lParam));
    finish(kExitSendFailed);
    return 0;
  }

  LRESULT OnProtocolError(WPARAM wParam, LPARAM) {
    progress_.clear();
    std::fprintf(errorOut(),
                 "brisvane console push: the site sent packet %d out of turn: the push ends and its outcome is "
                 "unknown\n",
                 static_cast<int>(wParam));
    finish(kExitProtocolError);
    return 0;
  }

  void OnState(int state) {
    switch (state) {
      case brisvane::kStateNoIdentity:
        say("the site cannot read its installed product's identity: nothing was installed");
        finish(kExitNoIdentity);
        break;
      case brisvane::kStateClosingApplication:
        say("the site asks its running application to close");
        break;
      case brisvane::kStateApplicationWaitFailed:
        say("the site's running application did not close: nothing was installed");
        finish(kExitApplicationKept);
        break;
      case brisvane::kStateApplicationEnded:
        say("the site's running application has ended");
        break;
      case brisvane::kStateBackupBegins:
        say("the site backs up its installed product");
        break;
      case brisvane::kStateBackupFailed:
        say("the site could not back up its installed product: nothing was installed");
        finish(kExitBackupFailed);
        break;
      case brisvane::kStateBackupMade:
        say("the site has backed up its installed product");
        break;
      case brisvane::kStateSetupBegins:
        say("the site runs the package's setup");
        setupBegun_ = true;
        break;
      case brisvane::kStateRestoreFailed:
        say("the site could not restore its backup");
        restoreFailed_ = true;
        break;
      case brisvane::kStateSetupFailed:
        if (!setupBegun_) {
          say("the site refused to run setup on the package it received: nothing was installed");
          finish(kExitSetupRefused);
          break;
        }
        say(restoreFailed_ ? "setup failed on the site, and its backup could not be restored"
                           : "setup failed on the site; its backup was restored");
        finish(restoreFailed_ ? kExitSetupFailedNotRestored : kExitSetupFailedRestored);
        break;
      case brisvane::kStatePackageRefused:
        sayPackageRefused(packageSigned);
        finish(kExitPackageRefused);
        break;
      case brisvane::kStateSetupSucceeded:
        say("setup succeeded on the site: version " + packageVersion_ + " is installed");
        finish(kExitOk);
        break;
      default:
        say("the site reported state " + std::to_string(state));
        break;
    }
  }

  CUpdateTransacation& session_;
  ConsoleOperator& operator_;
  ConsoleProgress& progress_;
  const PackageContents& contents_;
  const std::string packageVersion_;
  Stage stage_ = Stage::Connecting;
  bool siteAnswered_ = false;
  std::string fileName_;
  std::size_t filesBegun_ = 0;
  unsigned long long fileSize_ = 0;
  unsigned long long overhead_ = 0;
  bool restoreFailed_ = false;
  bool setupBegun_ = false;
  ProgressPicture* picture_ = nullptr;
};

void splitSite(const std::string& site, std::string& host, int& port) {
  port = brisvane::kDefaultPort;
  host = site;
  const auto colon = site.rfind(':');
  bool good = true;
  if (colon != std::string::npos) {
    host = site.substr(0, colon);
    try {
      std::size_t used = 0;
      port = std::stoi(site.substr(colon + 1), &used);
      good = used == site.size() - colon - 1 && port >= 1 && port <= 65535;
    } catch (const std::exception&) {
      good = false;
    }
  }
  if (!good || host.empty()) {
    throw CLI::ValidationError("--site", "wants HOST or HOST:PORT (a port from 1 to 65535), not \"" + site + "\"");
  }
}

const char* packageFailure(long code) {
  switch (code) {
    case 140: return "no package folder was chosen";
    case 141: return "the package's version file cannot be opened";
    case 142: return "the package folder has no version.txt (at its top or in data-a)";
    case 143: return "the package's version file is empty";
    case 99: return "the package's setup program cannot be started";
    case 145: return "the package has no setup.exe (at its top or in data1)";
    case 146: return "the package's setup did not pass its check run (no \"success\" in installerror.txt)";
    default: return "the package cannot be used";
  }
}

bool quitPending() {
  MSG quit;
  return PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

int interrupted(ConsoleProgress& progress, const std::string& what) {
  progress.clear();
  std::fprintf(errorOut(), "brisvane console: interrupted %s\n", what.c_str());
  return kExitInterrupted;
}

// Who answers: --yes/--no, else the person at the terminal, else nobody (the
// cautious answers). A folder dialog always reads standard input.
std::shared_ptr<ConsoleOperator> makeOperator(const PushOptions& options) {
  auto reader = std::make_shared<platform::TerminalOperator>(STDIN_FILENO, STDOUT_FILENO);
  std::shared_ptr<platform::Operator> answers;
  if (options.yes || options.no) {
    answers = std::make_shared<FixedAnswer>(options.yes, reader);
  } else if (::isatty(STDIN_FILENO)) {
    answers = reader;
  } else if (options.choose) {
    answers = std::make_shared<FixedAnswer>(false, reader);
  } else {
    answers = std::make_shared<platform::DefaultOperator>();
  }
  return std::make_shared<ConsoleOperator>(answers);
}

// Opens and checks the package and its files: kExitOk, else the status to end with.
int preparePackage(const PushOptions& options, CPackageManager& package, PackageContents& contents,
                   ConsoleProgress& progress) {
  long code = 0;
  bool packageSigned = false;
  if (options.choose) {
    progress.say("console: choose the package folder");
    code = package.OpenPackage();
    if (code == 0 && !checkPushedPackage(static_cast<const char*>(package.GetSelectedDirPath()), packageSigned)) {
      return kExitFailure;
    }
  } else {
    const std::string folder = absoluteHostPath(options.package);
    progress.say("console: checking the package in " + folder + " (its setup's check run)");
    // The signature first: a package changed since signing is not even run in check mode.
    if (!checkPushedPackage(folder, packageSigned)) {
      return kExitFailure;
    }
    code = package.SetPackage(folder.c_str(), 1);
  }
  if (quitPending()) {
    return interrupted(progress, "during the package check: its check run was ended; nothing was sent");
  }
  if (code != 0) {
    const CString report = package.GetSetupReport();
    std::fprintf(errorOut(), "brisvane console push: %s%s%s (code %ld); nothing was sent\n", packageFailure(code),
                 report.IsEmpty() ? "" : ": ", static_cast<const char*>(report), code);
    return kExitFailure;
  }
  contents = checkPackageFiles(package);
  contents.packageSigned = packageSigned;
  if (!contents.problems.empty()) {
    for (const auto& problem : contents.problems) {
      std::fprintf(errorOut(), "brisvane console push: %s\n", problem.c_str());
    }
    std::fprintf(errorOut(), "brisvane console push: the package cannot be sent as it is; nothing was sent\n");
    return kExitFailure;
  }
  char line[256];
  std::snprintf(line, sizeof line, "console: package version %s passed its check: %zu files, %llu bytes",
                static_cast<const char*>(package.GetVersion()), contents.files.size(), contents.totalBytes());
  progress.say(line);
  return kExitOk;
}

// What the site's answer to the version request means for a command that only asks:
// kExitOk for a version, else the status to end with (the reason is printed).
int reportProbeFailure(const SiteAnswer& answer, const std::string& command, ConsoleProgress& progress) {
  switch (answer.kind) {
    case SiteAnswer::Kind::Version:
      return kExitOk;
    case SiteAnswer::Kind::Busy:
      std::fprintf(errorOut(), "%s: the site is busy with another console; try again later\n", command.c_str());
      return kExitSiteBusy;
    case SiteAnswer::Kind::Refused:
      std::fprintf(errorOut(),
                   "%s: the site closed the connection without answering, as a site does for a console that is not "
                   "on its allow list (add this console there with brisvane site --allow)\n",
                   command.c_str());
      return kExitNotAllowed;
    case SiteAnswer::Kind::Unreachable:
      std::fprintf(errorOut(), "%s: the site could not be reached: %s\n", command.c_str(), answer.reason.c_str());
      return kExitConnectFailed;
    case SiteAnswer::Kind::NoAnswer:
      std::fprintf(errorOut(), "%s: the site did not answer the version request in time\n", command.c_str());
      return kExitTimedOut;
    case SiteAnswer::Kind::Interrupted:
      return interrupted(progress, "while asking the site's version; nothing was sent");
  }
  return kExitFailure;
}

int runDryRun(const std::string& host, int port, const PushOptions& options, CPackageManager& package,
              const PackageContents& contents, ConsoleProgress& progress) {
  progress.say("console: asking " + host + ":" + std::to_string(port) + " for its installed version (dry run)");
  const SiteAnswer answer = probeSite(host, port, options.timeoutSeconds);
  if (const int failed = reportProbeFailure(answer, "brisvane console push", progress); failed != kExitOk) {
    return failed;
  }
  const std::string packageVersion(package.GetVersion().View());
  const std::string versions = versionsText(answer.version, packageVersion);
  if (!brisvane::isUsableSiteVersion(answer.version.c_str())) {
    progress.say("console: dry run: the push would stop: the site reports no usable installed version (\"" +
                 answer.version + "\")");
    return kExitNoSiteVersion;
  }
  CPackageProfile site;
  CPackageManager::ParseVersion(&site, answer.version.c_str());
  const auto prompt = brisvane::versionPrompt(*package.GetPackageProfile(), site);
  std::string would;
  switch (prompt) {
    case brisvane::VersionPrompt::none:
      would = "the push would install version " + packageVersion + " over " + answer.version;
      break;
    case brisvane::VersionPrompt::sameVersion:
      would = "nothing to do: the site has this version already; the push would ask \"" +
              oneLine(brisvane::versionPromptText(prompt)) + "\" " + versions;
      break;
    default:
      would = "the site has a newer version: the push would ask \"" + oneLine(brisvane::versionPromptText(prompt)) +
              "\" " + versions;
      break;
  }
  char files[96];
  std::snprintf(files, sizeof files, " (%zu files, %llu bytes; nothing was sent)", contents.files.size(),
                contents.totalBytes());
  progress.say("console: dry run: " + would + files);
  if (prompt != brisvane::VersionPrompt::none && options.no) {
    progress.say("console: dry run: with --no the update would be declined");
    return kExitDeclined;
  }
  return kExitOk;
}

int pushTo(const std::string& host, int port, const PushOptions& options, CPackageManager& package,
           const PackageContents& contents, ConsoleOperator& person, ConsoleProgress& progress,
           const StopSignals& signals, std::string* siteVersion = nullptr) {
  // Made before the session, so it is hung up after the session has closed.
  DialedLine line;
  if (!options.dial.number.empty() && !line.dial("brisvane console push", options.dial)) {
    progress.say("console: nothing was pushed: the site could not be dialled");
    return kExitConnectFailed;
  }
  CUpdateTransacation session;
  const std::string packageVersion(package.GetVersion().View());
  ConsoleWindow window(session, person, progress, contents, packageVersion);
  window.packageSigned = contents.packageSigned;
  if (!window.create()) {
    std::fprintf(errorOut(), "brisvane console push: the console's window cannot be created\n");
    return kExitFailure;
  }
  std::optional<ProgressPicture> picture;
  if (!options.progressPicture.empty()) {
    picture.emplace(options.progressPicture);
    if (!picture->create()) {
      std::fprintf(errorOut(), "brisvane console push: the progress control's window cannot be created\n");
      return kExitFailure;
    }
    window.showProgressIn(&*picture);
  }
  person.versions = [&session, packageVersion] {
    return versionsText(std::string(session.GetSiteVersion().View()), packageVersion);
  };
  // The version the site reported, whichever way the push ends.
  struct KeepVersion {
    CUpdateTransacation& session;
    std::string* into;
    ~KeepVersion() {
      if (into != nullptr) *into = std::string(session.GetSiteVersion().View());
    }
  } keepVersion{session, siteVersion};
  session.SetCommWnd(&window);
  session.SetHWnd(window.m_hWnd);
  if (session.SetPackageManager(&package) != 0) {
    std::fprintf(errorOut(), "brisvane console push: the package has not passed its check\n");
    return kExitFailure;
  }
  // Lets a time-out break off a blocking transfer.
  session.LockConnect();
  progress.say("console: connecting to " + host + ":" + std::to_string(port));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  // The time-out also reaches a transfer under way: its timer runs inside the
  // blocking sends.
  TimeoutTimer::session = &session;
  const UINT_PTR timeoutTimer =
      SetTimer(nullptr, 0, static_cast<UINT>(options.timeoutSeconds) * 1000u, &TimeoutTimer::fire);
  const long code = session.ConnectTo(host.c_str(), port);
  if (code != 0 && !window.outcome && !quitPending() && !signals.requested()) {
    window.outcome = kExitConnectFailed;
  }
  platform::PumpOptions pump;
  pump.keepQuit = true;
  pump.done = [&] {
    if (TimeoutTimer::expired && !window.outcome) {
      session.CancelNetOperation();
    }
    return window.outcome.has_value() || TimeoutTimer::expired;
  };
  const bool pumpQuit = platform::pumpMessages(deadline, pump) == platform::PumpResult::Quit;
  KillTimer(nullptr, timeoutTimer);
  TimeoutTimer::session = nullptr;
  // A step that the stop request broke off ends with its own failure first.
  if (pumpQuit || quitPending() || signals.requested()) {
    session.NetShutDown();
    switch (window.stage()) {
      case ConsoleWindow::Stage::Connecting:
      case ConsoleWindow::Stage::VersionCheck:
        return interrupted(progress, "before the transfer began; nothing was sent");
      case ConsoleWindow::Stage::Transfer:
        return interrupted(progress, "while sending " + window.fileName() +
                                         "; the site has not been asked to install, and installs nothing");
      case ConsoleWindow::Stage::SiteInstalls:
        return interrupted(progress,
                           "while the site installs: it goes on by itself; ask its version with brisvane console "
                           "status --site " + options.site);
    }
  }
  if (!window.outcome) {
    progress.clear();
    std::fprintf(errorOut(), "brisvane console push: the time-out (%d s) passed before the site reported the outcome\n",
                 options.timeoutSeconds);
    window.outcome = kExitTimedOut;
  }
  session.NetShutDown();
  if (picture && picture->saved()) {
    progress.say("console: progress picture: " + picture->path());
  }
  return *window.outcome;
}

int runPush(const PushOptions& options) {
  std::string host;
  int port = 0;
  // A name from the site list stands for its address.
  splitSite(addressOfSite(options.site).value_or(options.site), host, port);
  StopSignals::block();
  prepareHostProcess();
  StopSignals signals(GetCurrentThreadId());
  ConsoleProgress progress(stdout, ::isatty(STDOUT_FILENO) != 0);
  auto person = makeOperator(options);
  platform::setOperator(person);

  CPackageManager package;
  PackageContents contents;
  if (const int prepared = preparePackage(options, package, contents, progress); prepared != kExitOk) {
    return prepared;
  }
  if (options.dryRun) {
    return runDryRun(host, port, options, package, contents, progress);
  }
  return pushTo(host, port, options, package, contents, *person, progress, signals);
}

// The sites of a fleet push: names of the site list stand for their addresses.
std::vector<FleetSite> fleetSites(const PushOptions& options) {
  std::vector<FleetSite> sites;
  if (options.allSites) {
    std::string why;
    const auto list = readSiteList(why);
    if (!list) throw CLI::ValidationError("--all-sites", why);
    for (const SiteEntry& entry : *list) sites.push_back({entry.name, entry.address});
    if (sites.empty()) throw CLI::ValidationError("--all-sites", "the site list is empty (brisvane console sites add)");
  }
  for (const std::string& site : options.sites) {
    sites.push_back({site, addressOfSite(site).value_or(site)});
  }
  for (const FleetSite& site : sites) {
    std::string host;
    int port = 0;
    splitSite(site.address, host, port);  // every address checked before anything starts
  }
  return sites;
}

int runFleetPush(const PushOptions& options) {
  const std::vector<FleetSite> sites = fleetSites(options);
  StopSignals::block();
  prepareHostProcess();
  // A stop reaches every site's thread, each of which ends its step as a single push does.
  std::mutex threadsLock;
  std::vector<DWORD> threads;
  StopSignals signals(GetCurrentThreadId(), [&](int) {
    const std::lock_guard lock(threadsLock);
    for (const DWORD thread : threads) PostThreadMessageA(thread, WM_QUIT, 0, 0);
  });
  ConsoleProgress progress(stdout, false);
  auto answers = makeOperator(options);
  platform::setOperator(std::make_shared<ThreadOperator>());
  ThreadOperator::current = answers.get();  // the package check's operator

  CPackageManager package;
  PackageContents contents;
  if (const int prepared = preparePackage(options, package, contents, progress); prepared != kExitOk) {
    return prepared;
  }
  progress.say("console: pushing to " + std::to_string(sites.size()) + " sites, at most " +
               std::to_string(options.parallel) + " at once");
  const auto outcomes = runFleet(sites, options.parallel, [&](const FleetSite& site) {
    {
      MSG none;
      PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);  // a queue for the stop request
      const std::lock_guard lock(threadsLock);
      threads.push_back(GetCurrentThreadId());
      if (signals.requested()) PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
    }
    const PrefixedOutput text(stdout, site.name + ": ");
    const PrefixedOutput errors(stderr, site.name + ": ");
    tText = text.get();
    tErrors = errors.get();
    ConsoleProgress lines(text.get(), false);
    ConsoleOperator person(answers);
    ThreadOperator::current = &person;
    CPackageManager copy(package);  // one package object a session
    std::string host;
    int port = 0;
    splitSite(site.address, host, port);
    PushOptions one = options;
    one.site = site.address;
    FleetOutcome outcome;
    outcome.status = pushTo(host, port, one, copy, contents, person, lines, signals, &outcome.versionBefore);
    ThreadOperator::current = nullptr;
    tText = nullptr;
    tErrors = nullptr;
    return outcome;
  });
  std::printf("\n");
  printFleetSummary(stdout, sites, outcomes, [](int status) { return exitStatusMeaning(status, kUsedByPush); });
  return fleetExitStatus(outcomes);
}

int runStatus(const StatusOptions& options) {
  std::string host;
  int port = 0;
  splitSite(options.site, host, port);
  StopSignals::block();
  prepareHostProcess();
  StopSignals signals(GetCurrentThreadId());
  ConsoleProgress progress(stdout, false);
  const SiteAnswer answer = probeSite(host, port, options.timeoutSeconds);
  if (const int failed = reportProbeFailure(answer, "brisvane console status", progress); failed != kExitOk) {
    return failed;
  }
  if (!brisvane::isUsableSiteVersion(answer.version.c_str())) {
    std::printf("console: %s:%d is not busy and reports no usable installed version (\"%s\")\n", host.c_str(), port,
                answer.version.c_str());
    return kExitNoSiteVersion;
  }
  std::printf("console: %s:%d is not busy; installed version %s\n", host.c_str(), port, answer.version.c_str());
  return kExitOk;
}

void endWith(int code) {
  if (code != kExitOk) {
    throw CLI::RuntimeError(code);
  }
}

std::string siteHelp() {
  return "The site: HOST or HOST:PORT (default port " + std::to_string(brisvane::kDefaultPort) + ")";
}

void addPush(CLI::App& console) {
  auto options = std::make_shared<PushOptions>();
  auto* push = console.add_subcommand("push", "push an install package to a site and install it there");
  auto* sites = push->add_option("--site", options->sites,
                                 siteHelp() + ", or a name from the site list; repeated, several sites at once");
  auto* all = push->add_flag("--all-sites", options->allSites, "Push to every site of the site list");
  sites->excludes(all);
  push->add_option("--parallel", options->parallel, "With several sites: how many are updated at once (default 4)")
      ->check(CLI::Range(1, 64));
  auto* package = push->add_option("--package", options->package, "The install package's folder")
                      ->check(CLI::ExistingDirectory);
  auto* choose = push->add_flag("--choose", options->choose,
                                "Choose the package folder in the folder dialog (the folder is read from standard "
                                "input, also with --yes or --no)");
  package->excludes(choose);
  auto* yes = push->add_flag("--yes", options->yes, "Answer yes to the version questions");
  auto* no = push->add_flag("--no", options->no, "Answer no to the version questions");
  yes->excludes(no);
  push->add_flag("--dry-run", options->dryRun,
                 "Check the package, ask the site's version and say what the push would do; send no file");
  push->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the outcome (default 600)")
      ->check(CLI::Range(1, 86400));
  push->add_option("--progress-picture", options->progressPicture,
                   "Save the progress control's picture of each file, when it is complete, as this PNG file "
                   "(the last file's stays)")
      ->check([](const std::string& path) -> std::string {
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        return CLI::ExistingDirectory(folder).empty() ? std::string() : "no folder " + folder + " for the picture";
      });
  addPushDialOptions(*push, options->dial);
  push->footer(
      "Progress goes to standard output (bars on a terminal), errors to standard error. Ctrl-C stops the\n"
      "console and says what it interrupted.\n" +
      exitStatusHelp(kUsedByPush | kUsedByDryRun));
  push->callback([options] {
    if (options->package.empty() && !options->choose) {
      throw CLI::ValidationError("--package or --choose", "one of them is required");
    }
    if (options->sites.empty() && !options->allSites) {
      throw CLI::ValidationError("--site or --all-sites", "one of them is required");
    }
    if (options->sites.size() == 1 && !options->allSites) {
      options->site = options->sites.front();
      endWith(runPush(*options));
      return;
    }
    // Each of these belongs to one site's push.
    if (options->dryRun || !options->dial.number.empty() || !options->progressPicture.empty()) {
      throw CLI::ValidationError("--dry-run, --dial and --progress-picture", "take one --site");
    }
    endWith(runFleetPush(*options));
  });
}

void addStatus(CLI::App& console) {
  auto options = std::make_shared<StatusOptions>();
  auto* status = console.add_subcommand(
      "status", "ask a site its installed version and whether it is busy; starts no update");
  status->add_option("--site", options->site, siteHelp())->required();
  status->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the site's answer (default 30)")
      ->check(CLI::Range(1, 86400));
  status->footer(exitStatusHelp(kUsedByStatus));
  status->callback([options] { endWith(runStatus(*options)); });
}

}  // namespace

void addConsoleCommand(CLI::App& app) {
  auto* console = app.add_subcommand("console", "the operator's console: push updates to sites, ask their state");
  console->require_subcommand(1);
  addPush(*console);
  addStatus(*console);
  addSitesCommand(*console);
  addConsoleDialCommands(*console);
}

}  // namespace hosts
