// brisvane console push: pushes an install package to a site and tells, in words,
// what happens: the connection, the version check, every file with its progress,
// and every stage the site reports, ending with a status that says how it ended.

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "hosts/Commands.h"
#include "hosts/HostSupport.h"
#include "hosts/PushSignature.h"
#include "module/Brisvane.h"
#include "platform/controls/DefaultOperator.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/Operator.h"
#include "platform/controls/TerminalOperator.h"
#include "platform/window/Pump.h"

namespace hosts {

namespace {

// How a push ends.
enum ExitCode : int {
  kInstalled = 0,
  kNotStarted = 1,
  kConnectFailed = 3,
  kSiteBusy = 4,
  kNoSiteVersion = 5,
  kDeclined = 6,
  kSendFailed = 7,
  kNoIdentity = 8,
  kApplicationKept = 9,
  kBackupFailed = 10,
  kSetupFailedRestored = 11,
  kSetupFailedNotRestored = 12,
  kConnectionClosed = 13,
  kTimedOut = 14,
  kPackageRefused = 15,
};

constexpr const char* kExitHelp =
    "Exit status:\n"
    "   0  the site installed the update (setup succeeded)\n"
    "   1  the push did not start (the package or the options were refused)\n"
    "   3  the site could not be reached\n"
    "   4  the site is busy with another console\n"
    "   5  the site reported no usable installed version\n"
    "   6  the update was declined at the version check\n"
    "   7  a package file could not be sent\n"
    "   8  the site cannot read its installed product's identity: nothing installed\n"
    "   9  the site's running application did not close: nothing installed\n"
    "  10  the site could not back up its installed product: nothing installed\n"
    "  11  setup failed on the site; its backup was restored\n"
    "  12  setup failed on the site and its backup could not be restored\n"
    "  13  the connection closed before the site reported the outcome\n"
    "  14  the time-out passed before the site reported the outcome\n"
    "  15  the site refused the package: not signed by a key it trusts, or not as signed: nothing installed";

struct PushOptions {
  std::string site;
  std::string package;
  bool choose = false;
  bool yes = false;
  bool no = false;
  int timeoutSeconds = 600;
};

void say(const char* text) {
  std::printf("console: %s\n", text);
  std::fflush(stdout);
}

// Answers the version questions with --yes or --no, and tells what it answered.
class FixedAnswer : public platform::Operator {
 public:
  explicit FixedAnswer(bool yes) : yes_(yes) {}
  int answerBox(const platform::MessageBoxRequest& box) override {
    const bool question = platform::boxHasAnswer(box.style, IDYES);
    std::string text = box.text;
    for (auto& ch : text) {
      if (ch == '\n') {
        ch = ' ';
      }
    }
    std::printf("console: question: %s -> %s\n", text.c_str(), question ? (yes_ ? "yes" : "no") : "ok");
    std::fflush(stdout);
    if (!question) {
      return IDOK;
    }
    return yes_ ? IDYES : IDNO;
  }
  bool actOnDialog(HWND) override { return false; }

 private:
  bool yes_;
};

// Remembers whether the operator declined a question, which tells a declined update
// from a site without a usable version.
class RecordingOperator : public platform::Operator {
 public:
  explicit RecordingOperator(std::shared_ptr<platform::Operator> inner) : inner_(std::move(inner)) {}
  int answerBox(const platform::MessageBoxRequest& box) override {
    const int answer = inner_->answerBox(box);
    if (answer == IDNO) {
      declined = true;
    }
    return answer;
  }
  bool actOnDialog(HWND dialog) override { return inner_->actOnDialog(dialog); }
  bool declined = false;

 private:
  std::shared_ptr<platform::Operator> inner_;
};

// The console's window: turns the session's messages into words and an outcome.
class ConsoleWindow : public CWnd {
 public:
  ConsoleWindow(CUpdateTransacation& session, RecordingOperator& person, bool terminal)
      : session_(session), operator_(person), terminal_(terminal) {}

  bool create() { return CreateEx(0, AfxRegisterWndClass(0), "Brisvane console", 0, 0, 0, 0, 0, nullptr, nullptr) != 0; }

  std::optional<int> outcome;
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

  void finish(int code) {
    if (!outcome) {
      outcome = code;
    }
  }

  LRESULT OnConnect(WPARAM wParam, LPARAM) {
    if (wParam) {
      say("connected to the site");
    } else {
      say("the site could not be reached");
      finish(kConnectFailed);
    }
    return 0;
  }

  LRESULT OnVersionCheck(WPARAM wParam, LPARAM lParam) {
    if (lParam == brisvane::kVersionRequested) {
      say("asking the site for its installed version");
    } else if (wParam) {
      say("version check passed: the transfer begins");
    } else if (operator_.declined) {
      say("version check stopped: the update was declined");
      finish(kDeclined);
    } else {
      say("version check stopped: the site reported no usable installed version");
      finish(kNoSiteVersion);
    }
    return 0;
  }

  LRESULT OnFileTransfer(WPARAM wParam, LPARAM lParam) {
    if (lParam == brisvane::kFileBegins) {
      fileName_ = static_cast<const char*>(session_.GetCurrentFileName());
      fileBytes_ = session_.GetCurrentPacketBytes();
      if (terminal_) {
        drawProgress(0);
        SetTimer(kProgressTimer, 100);
      } else {
        std::printf("console: sending %s (%d bytes)\n", fileName_.c_str(), fileBytes_);
        std::fflush(stdout);
      }
      return 0;
    }
    if (terminal_) {
      KillTimer(kProgressTimer);
    }
    if (wParam) {
      if (terminal_) {
        drawProgress(fileBytes_);
        std::fputc('\n', stdout);
      } else {
        std::printf("console: sent %s\n", fileName_.c_str());
      }
      std::fflush(stdout);
    } else {
      if (terminal_) {
        std::fputc('\n', stdout);
      }
      std::printf("console: %s could not be sent; the transfer stops\n", fileName_.empty() ? "a file" : fileName_.c_str());
      std::fflush(stdout);
      finish(kSendFailed);
    }
    return 0;
  }

  void OnTimer(UINT_PTR id) {
    if (id == kProgressTimer) {
      drawProgress(session_.GetSendedBytes());
    }
  }

  void drawProgress(int sent) {
    constexpr int kWidth = 30;
    const double fraction = fileBytes_ > 0 ? static_cast<double>(sent) / fileBytes_ : 0.0;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled > kWidth ? kWidth : filled), '#');
    bar.resize(kWidth, '.');
    std::printf("\rconsole: %-24.24s [%s] %3d%%", fileName_.c_str(), bar.c_str(), static_cast<int>(fraction * 100));
    std::fflush(stdout);
  }

  LRESULT OnAllFilesSent(WPARAM, LPARAM) {
    say("all files sent; the site installs them");
    return 0;
  }

  LRESULT OnPeerClosed(WPARAM, LPARAM) {
    if (!outcome) {
      say("the site closed the connection before reporting the outcome");
      finish(kConnectionClosed);
    }
    return 0;
  }

  LRESULT OnSiteBusy(WPARAM, LPARAM) {
    say("the site is busy with another console");
    finish(kSiteBusy);
    return 0;
  }

  void OnState(int state) {
    switch (state) {
      case brisvane::kStateNoIdentity:
        say("the site cannot read its installed product's identity: nothing was installed");
        finish(kNoIdentity);
        break;
      case brisvane::kStateClosingApplication:
        say("the site asks its running application to close");
        break;
      case brisvane::kStateApplicationWaitFailed:
        say("the site's running application did not close: nothing was installed");
        finish(kApplicationKept);
        break;
      case brisvane::kStateApplicationEnded:
        say("the site's running application has ended");
        break;
      case brisvane::kStateBackupBegins:
        say("the site backs up its installed product");
        break;
      case brisvane::kStateBackupFailed:
        say("the site could not back up its installed product: nothing was installed");
        finish(kBackupFailed);
        break;
      case brisvane::kStateBackupMade:
        say("the site has backed up its installed product");
        break;
      case brisvane::kStateSetupBegins:
        say("the site runs the package's setup");
        break;
      case brisvane::kStateRestoreFailed:
        say("the site could not restore its backup");
        restoreFailed_ = true;
        break;
      case brisvane::kStateSetupFailed:
        say(restoreFailed_ ? "setup failed on the site" : "setup failed on the site; its backup was restored");
        finish(restoreFailed_ ? kSetupFailedNotRestored : kSetupFailedRestored);
        break;
      case brisvane::kStatePackageRefused:
        sayPackageRefused(packageSigned);
        finish(kPackageRefused);
        break;
      case brisvane::kStateSetupSucceeded:
        say("setup succeeded on the site: the update is installed");
        finish(kInstalled);
        break;
      default: {
        std::printf("console: the site reported state %d\n", state);
        std::fflush(stdout);
        break;
      }
    }
  }

  CUpdateTransacation& session_;
  RecordingOperator& operator_;
  const bool terminal_;
  std::string fileName_;
  int fileBytes_ = 0;
  bool restoreFailed_ = false;
};

// The push's time-out, as a thread timer.
struct TimeoutTimer {
  static void fire(HWND, UINT, UINT_PTR, DWORD) { expired = true; }
  static inline bool expired = false;
};

bool splitSite(const std::string& site, std::string& host, int& port) {
  port = brisvane::kDefaultPort;
  host = site;
  const auto colon = site.rfind(':');
  if (colon != std::string::npos) {
    host = site.substr(0, colon);
    try {
      std::size_t used = 0;
      port = std::stoi(site.substr(colon + 1), &used);
      if (used != site.size() - colon - 1 || port < 1 || port > 65535) {
        return false;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
  return !host.empty();
}

const char* packageFailure(long code) {
  switch (code) {
    case 140: return "no package folder was chosen";
    case 141: return "the package's version file cannot be opened";
    case 142: return "the package folder has no version.txt";
    case 143: return "the package's version file is empty";
    case 99: return "the package's setup program cannot be started";
    case 145: return "the package has no setup.exe";
    case 146: return "the package's setup did not pass its check run";
    default: return "the package cannot be used";
  }
}

int runPush(const PushOptions& options) {
  std::string host;
  int port = 0;
  if (!splitSite(options.site, host, port)) {
    std::fprintf(stderr, "brisvane console push: --site wants HOST or HOST:PORT, not \"%s\"\n", options.site.c_str());
    return kNotStarted;
  }
  prepareHostProcess();
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  std::shared_ptr<platform::Operator> answers;
  if (options.yes || options.no) {
    answers = std::make_shared<FixedAnswer>(options.yes);
  } else if (::isatty(STDIN_FILENO)) {
    answers = std::make_shared<platform::TerminalOperator>(STDIN_FILENO, STDOUT_FILENO);
  } else {
    answers = std::make_shared<platform::DefaultOperator>();
  }
  auto person = std::make_shared<RecordingOperator>(answers);
  platform::setOperator(person);

  CPackageManager package;
  long code = 0;
  bool packageSigned = false;
  if (options.choose) {
    code = package.OpenPackage();
    if (code == 0 && !checkPushedPackage(static_cast<const char*>(package.GetSelectedDirPath()), packageSigned)) {
      return kNotStarted;
    }
  } else {
    const std::string folder = absoluteHostPath(options.package);
    say(("checking the package in " + folder).c_str());
    // The signature first: a package changed since signing is not even run in check mode.
    if (!checkPushedPackage(folder, packageSigned)) {
      return kNotStarted;
    }
    code = package.SetPackage(folder.c_str(), 1);
  }
  if (code != 0) {
    std::fprintf(stderr, "brisvane console push: %s (code %ld)\n", packageFailure(code), code);
    return kNotStarted;
  }
  std::printf("console: package version %s passed its check\n", static_cast<const char*>(package.GetVersion()));
  std::fflush(stdout);

  CUpdateTransacation session;
  ConsoleWindow window(session, *person, terminal);
  window.packageSigned = packageSigned;
  if (!window.create()) {
    std::fprintf(stderr, "brisvane console push: the console's window cannot be created\n");
    return kNotStarted;
  }
  session.SetCommWnd(&window);
  session.SetHWnd(window.m_hWnd);
  if (session.SetPackageManager(&package) != 0) {
    std::fprintf(stderr, "brisvane console push: the package has not passed its check\n");
    return kNotStarted;
  }
  // Lets a time-out break off a blocking transfer.
  session.LockConnect();
  std::printf("console: connecting to %s:%d\n", host.c_str(), port);
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  // The time-out also reaches a transfer under way: its timer runs inside the
  // blocking sends.
  const UINT_PTR timeoutTimer =
      SetTimer(nullptr, 0, static_cast<UINT>(options.timeoutSeconds) * 1000u, &TimeoutTimer::fire);
  code = session.ConnectTo(host.c_str(), port);
  if (code != 0 && !window.outcome) {
    window.outcome = kConnectFailed;
  }
  platform::PumpOptions pump;
  pump.done = [&] {
    if (TimeoutTimer::expired && !window.outcome) {
      session.CancelNetOperation();
    }
    return window.outcome.has_value() || TimeoutTimer::expired;
  };
  platform::pumpMessages(deadline, pump);
  KillTimer(nullptr, timeoutTimer);
  if (!window.outcome) {
    say("the time-out passed before the site reported the outcome");
    window.outcome = kTimedOut;
  }
  session.NetShutDown();
  return *window.outcome;
}

}  // namespace

void addConsoleCommand(CLI::App& app) {
  auto* console = app.add_subcommand("console", "the operator's console: push updates to sites");
  console->require_subcommand(1);
  auto options = std::make_shared<PushOptions>();
  auto* push = console->add_subcommand("push", "push an install package to a site and install it there");
  push->add_option("--site", options->site,
                   "The site: HOST or HOST:PORT (default port " + std::to_string(brisvane::kDefaultPort) + ")")
      ->required();
  auto* package = push->add_option("--package", options->package, "The install package's folder")
                      ->check(CLI::ExistingDirectory);
  auto* choose = push->add_flag("--choose", options->choose, "Choose the package folder in the folder dialog");
  package->excludes(choose);
  auto* yes = push->add_flag("--yes", options->yes, "Answer yes to the version questions");
  auto* no = push->add_flag("--no", options->no, "Answer no to the version questions");
  yes->excludes(no);
  push->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the outcome (default 600)")
      ->check(CLI::Range(1, 86400));
  push->footer(kExitHelp);
  push->callback([options] {
    if (options->package.empty() && !options->choose) {
      throw CLI::ValidationError("--package or --choose", "one of them is required");
    }
    const int code = runPush(*options);
    if (code != kInstalled) {
      throw CLI::RuntimeError(code);
    }
  });
}

}  // namespace hosts
