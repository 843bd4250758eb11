// brisvane site: runs a site until it is stopped. It listens on the port stored in
// the registry, serves one console at a time, prints a line for every event, and
// shuts down cleanly on SIGINT or SIGTERM.

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hosts/Commands.h"
#include "hosts/HostSupport.h"
#include "module/Brisvane.h"

namespace hosts {

namespace {

constexpr UINT kMsgStop = WM_APP + 1;

struct SiteOptions {
  int port = 0;
  std::vector<std::string> allow;
  int appWaitSeconds = -1;
  int idleLimitSeconds = 0;
};

// The site's window: every message of the session becomes a line.
class SiteWindow : public CWnd {
 public:
  explicit SiteWindow(CUpdateTransacation& session) : session_(session) {}

  bool create() { return CreateEx(0, AfxRegisterWndClass(0), "Brisvane site", 0, 0, 0, 0, 0, nullptr, nullptr) != 0; }

 protected:
  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {
        msgmap::onMessage<&SiteWindow::OnConnect>(brisvane::kMsgConnect),
        msgmap::onMessage<&SiteWindow::OnPeerClosed>(brisvane::kMsgPeerClosed),
        msgmap::onMessage<&SiteWindow::OnApplicationEnded>(brisvane::kMsgApplicationEnded),
        msgmap::onMessage<&SiteWindow::OnSetupSucceeded>(brisvane::kMsgSetupSucceeded),
        msgmap::onMessage<&SiteWindow::OnNotAllowed>(brisvane::kMsgConsoleNotAllowed),
        msgmap::onMessage<&SiteWindow::OnBusy>(brisvane::kMsgConsoleBusy),
        msgmap::onMessage<&SiteWindow::OnIdle>(brisvane::kMsgConsoleIdle),
        msgmap::onMessage<&SiteWindow::OnStop>(kMsgStop),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }

 private:
  LRESULT OnConnect(WPARAM, LPARAM) {
    say("console %s accepted", static_cast<const char*>(session_.GetPeerAddress()));
    return 0;
  }
  LRESULT OnPeerClosed(WPARAM, LPARAM) {
    say("connection closed");
    return 0;
  }
  LRESULT OnApplicationEnded(WPARAM, LPARAM) {
    say("the running application has ended");
    return 0;
  }
  LRESULT OnSetupSucceeded(WPARAM, LPARAM) {
    say("setup succeeded");
    return 0;
  }
  LRESULT OnNotAllowed(WPARAM, LPARAM lParam) {
    say("console %s refused: not an allowed console", reinterpret_cast<const char*>(lParam));
    return 0;
  }
  LRESULT OnBusy(WPARAM, LPARAM lParam) {
    say("console %s refused: busy with another console", reinterpret_cast<const char*>(lParam));
    return 0;
  }
  LRESULT OnIdle(WPARAM wParam, LPARAM lParam) {
    say("console %s dropped: sent nothing for %u seconds", reinterpret_cast<const char*>(lParam),
        static_cast<unsigned>(wParam));
    return 0;
  }
  LRESULT OnStop(WPARAM, LPARAM) {
    PostQuitMessage(0);
    return 0;
  }

  __attribute__((format(printf, 1, 2))) static void say(const char* format, ...) {
    std::fputs("site: ", stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  CUpdateTransacation& session_;
};

// SIGINT and SIGTERM are taken by a thread of their own, which asks the site's
// thread to stop through its window.
class StopSignals {
 public:
  explicit StopSignals(HWND target) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    thread_ = std::thread([this, target] {
      int signal = 0;
      while (sigwait(&set_, &signal) == 0) {
        if (stopping_) {
          return;
        }
        PostMessageA(target, kMsgStop, 0, 0);
      }
    });
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals() {
    stopping_ = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }
  // Every thread started after this inherits the blocked set, so only sigwait sees
  // the signals.
  static void block() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }

 private:
  sigset_t set_{};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

void storeSettings(const SiteOptions& options, CUpdateTransacation& session) {
  if (options.port > 0) {
    CString port;
    port.Format("%d", options.port);
    session.SetRegValueString(HKEY_LOCAL_MACHINE, brisvane::kSiteSettingsKey, brisvane::kPortValue, port);
  }
  if (!options.allow.empty()) {
    std::string list;
    for (const auto& address : options.allow) {
      list += (list.empty() ? "" : " ") + address;
    }
    session.SetRegValueString(HKEY_LOCAL_MACHINE, brisvane::kSiteSettingsKey, brisvane::kAllowedConsolesValue,
                              list.c_str());
  }
  if (options.idleLimitSeconds > 0) {
    session.SetRegValueString(HKEY_LOCAL_MACHINE, brisvane::kSiteSettingsKey, brisvane::kIdleLimitValue,
                              std::to_string(options.idleLimitSeconds).c_str());
  }
  if (options.appWaitSeconds >= 0) {
    session.SetApplicationWaitLimit(static_cast<DWORD>(options.appWaitSeconds) * 1000);
  }
}

int runSite(const SiteOptions& options) {
  StopSignals::block();
  prepareHostProcess();
  CUpdateTransacation session;
  storeSettings(options, session);
  SiteWindow window(session);
  if (!window.create()) {
    std::fprintf(stderr, "brisvane site: the site's window cannot be created\n");
    return kExitFailure;
  }
  session.SetSiteWnd(&window);
  const long code = session.BeginListen(0);
  const CString port = session.GetRegValueString(HKEY_LOCAL_MACHINE, brisvane::kSiteSettingsKey, brisvane::kPortValue);
  if (code != 0) {
    std::fprintf(stderr, "brisvane site: cannot listen on port %s (code %ld)\n", static_cast<const char*>(port), code);
    return kExitFailure;
  }
  std::printf("site: listening on port %s\n", static_cast<const char*>(port));
  if (brisvane::ConsoleAllowList::fromRegistry().isLoopbackOnly()) {
    std::printf(
        "site: serving consoles on the loopback range only; name others with --allow or the registry value "
        "AllowedConsoles under HKLM\\SOFTWARE\\VRENKO\\PORT\n");
  }
  std::fflush(stdout);

  StopSignals signals(window.m_hWnd);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  session.NetShutDown();
  std::printf("site: stopped\n");
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace

void addSiteCommand(CLI::App& app) {
  auto options = std::make_shared<SiteOptions>();
  auto* site = app.add_subcommand("site", "run a site: receive updates from consoles and install them");
  site->add_option("--port", options->port,
                   "Port to listen on; stored as the site's port (default: the stored one, else " +
                       std::to_string(brisvane::kDefaultPort) + ")")
      ->check(CLI::Range(1, 65535));
  site->add_option("--allow", options->allow,
                   "Consoles allowed to update this site (addresses or address/prefix ranges); stored in the registry. "
                   "Without any, only consoles on the loopback range are served")
      ->expected(1, -1);
  site->add_option("--app-wait", options->appWaitSeconds,
                   "Seconds to wait for the running application to end after asking it to close (default 60)")
      ->check(CLI::Range(0, 86400));
  site->add_option("--idle-limit", options->idleLimitSeconds,
                   "Seconds a console may send nothing while the site waits for it before it is dropped; stored "
                   "in the registry (default: the stored one, else " +
                       std::to_string(brisvane::kDefaultIdleLimitSeconds) + ")")
      ->check(CLI::Range(1, 4000000));
  site->footer(
      "The machine is BRISVANE_ROOT. The site prints one line for each event and stops on SIGINT or SIGTERM.\n"
      "Exit status: 0 stopped by a signal, 1 the site could not start.");
  site->callback([options] {
    const int code = runSite(*options);
    if (code != kExitOk) {
      throw CLI::RuntimeError(code);
    }
  });
}

}  // namespace hosts
