// brisvane site: runs a site until it is stopped. It listens on the port stored in
// the registry, serves one console at a time, prints a line for every event, and
// shuts down cleanly on SIGINT or SIGTERM.

#include <CLI/CLI.hpp>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "hosts/Commands.h"
#include "hosts/HostSupport.h"
#include "hosts/PortHolder.h"
#include "hosts/ShownText.h"
#include "hosts/SiteLog.h"
#include "hosts/SiteTrust.h"
#include "hosts/StopSignals.h"
#include "hosts/WorkFolder.h"
#include "module/Brisvane.h"
#include "platform/registry/Registry.h"

namespace hosts {

namespace {

// The command line's values, filled by the parser and read by runSite after it. Several defaults
// lie outside what the parser accepts and so mean "not given": port 0 and idle limit 0, where the
// least accepted is 1.
struct SiteOptions {
  int port = 0;
  std::vector<std::string> allow;
  bool allowGiven = false;  // --allow with no value clears the list
  bool resetAllow = false;
  // 0 is a wait the user may ask for, so "not given" has to be -1.
  int appWaitSeconds = -1;
  std::vector<std::string> trust;
  std::vector<std::string> untrust;
  int idleLimitSeconds = 0;
  // Unlike the application wait, this has no "not given" value: it is handed to the session at
  // every start, 60 when the option is left out.
  int healthWaitSeconds = 60;
  // 0 is a real choice here, to keep no packages, so cacheGiven has to tell it from an option left
  // out.
  std::uint64_t cacheBytes = 0;
  bool cacheGiven = false;
  std::optional<unsigned long long> resumeMegabytes;
  std::optional<unsigned> resumeHours;
};


// Set by the signal thread: the stages that follow are the site's last.
std::atomic<bool> stopRequested{false};

// The site's window: every message of the session becomes a line.
class SiteWindow : public CWnd {
 public:
  // Only a reference is kept, so the session must outlive the window; runSite declares the session
  // first, and so destroys it last.
  explicit SiteWindow(CUpdateTransacation& session) : session_(session) {}

  // The window has no size and is there to receive messages. They are dispatched by the loop in
  // runSite, so the handlers run on that thread.
  bool create() { return CreateEx(0, AfxRegisterWndClass(0), "Brisvane site", 0, 0, 0, 0, 0, nullptr, nullptr) != 0; }

 protected:
  const MessageMap* GetMessageMap() const override {
    // Ties each message of the session to its handler. The update states share one range and one
    // handler, and what is not listed here falls through to CWnd's own map. A new message needs an
    // entry here, or its handler is not called.
    static constexpr MessageMapEntry entries[] = {
        msgmap::onMessage<&SiteWindow::OnConnect>(brisvane::kMsgConnect),
        msgmap::onMessage<&SiteWindow::OnPeerClosed>(brisvane::kMsgPeerClosed),
        msgmap::onMessage<&SiteWindow::OnApplicationEnded>(brisvane::kMsgApplicationEnded),
        msgmap::onMessage<&SiteWindow::OnSetupSucceeded>(brisvane::kMsgSetupSucceeded),
        msgmap::onMessage<&SiteWindow::OnNotAllowed>(brisvane::kMsgConsoleNotAllowed),
        msgmap::onMessage<&SiteWindow::OnBusy>(brisvane::kMsgConsoleBusy),
        msgmap::onMessage<&SiteWindow::OnTookOver>(brisvane::kMsgConsoleTookOver),
        msgmap::onMessage<&SiteWindow::OnSetupRefused>(brisvane::kMsgSetupRefused),
        msgmap::onMessage<&SiteWindow::OnRecovered>(brisvane::kMsgUpdateRecovered),
        msgmap::onMessage<&SiteWindow::OnStepFailed>(brisvane::kMsgStepFailed),
        msgmap::onMessage<&SiteWindow::OnHealthChecked>(brisvane::kMsgHealthChecked),
        msgmap::onMessage<&SiteWindow::OnPackageChecked>(brisvane::kMsgPackageChecked),
        msgmap::onMessage<&SiteWindow::OnPieceAskedAgain>(brisvane::kMsgPieceAskedAgain),
        msgmap::onMessage<&SiteWindow::OnDeltaRefused>(brisvane::kMsgDeltaRefused),
        msgmap::onMessage<&SiteWindow::OnIdle>(brisvane::kMsgConsoleIdle),
        msgmap::onRange<&SiteWindow::OnState>(brisvane::kMsgUpdateStateFirst, brisvane::kMsgUpdateStateLast),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }

  // The state is carried in the message number itself, as its distance from kMsgUpdateStateOffset,
  // and not in wParam.
  void OnState(UINT message) { sayState(static_cast<int>(message - brisvane::kMsgUpdateStateOffset)); }

 private:
  // Each stage the site reports to the console, in words; a stage cut short by a
  // stop request says so and why that leaves the product whole.
  static void sayState(int state) {
    // The same state arrives whether a step failed by itself or was cut short by a stop, so this
    // flag alone decides which of the two wordings is true.
    const bool stopping = stopRequested.load();
    switch (state) {
      case brisvane::kStateNoIdentity:
        siteSay("update refused: the installed product's identity file cannot be read; nothing was changed");
        break;
      case brisvane::kStateClosingApplication:
        siteSay("asking the running application to close");
        break;
      case brisvane::kStateApplicationWaitFailed:
        siteSay(stopping ? "update abandoned on the stop request while waiting for the running application; "
                       "nothing had been changed"
                     : "update refused: the running application did not close in time; nothing was changed");
        break;
      case brisvane::kStateApplicationEnded:
        break;  // said by OnApplicationEnded
      case brisvane::kStateBackupBegins:
        siteSay("backing up the installed product");
        break;
      case brisvane::kStateBackupFailed:
        siteSay("update refused: the installed product could not be backed up; nothing was installed");
        break;
      case brisvane::kStateBackupMade:
        siteSay("backup made");
        break;
      case brisvane::kStateSetupBegins:
        siteSay("running the package's setup");
        break;
      // A failed restore is reported before the setup failure it belongs to. It is remembered
      // here, so that the setup failure does not claim the old product is whole.
      case brisvane::kStateRestoreFailed:
        siteSay("the backup could not be restored");
        restoreFailed_ = true;
        break;
      case brisvane::kStateSetupFailed:
        if (stopping) {
          siteSay(restoreFailed_ ? "setup abandoned on the stop request (no process of it runs on); the backup could "
                               "not be restored"
                             : "setup abandoned on the stop request (no process of it runs on); the backup was "
                               "restored, so the old product is whole");
        } else {
          siteSay(restoreFailed_ ? "update failed: the backup could not be restored"
                             : "update failed: the backup was restored, so the old product is whole");
        }
        // Cleared once told, or a later update whose backup was restored would still be reported
        // as not restored.
        restoreFailed_ = false;
        break;
      case brisvane::kStateSetupSucceeded:
        break;  // said by OnSetupSucceeded
      default:
        siteSay("reported state %d", state);
        break;
    }
  }

  // Why a step failed, before the stage report that follows it.
  LRESULT OnStepFailed(WPARAM wParam, LPARAM lParam) {
    // wParam holds the failure's code and lParam its reason, which may be null. The reason is used
    // only for codes without wording of their own below.
    const auto code = static_cast<long>(wParam);
    const char* reason = reinterpret_cast<const char*>(lParam);
    switch (code) {
      case brisvane::kInstalledKeyMissing:
      case brisvane::kInstalledPathMissing:
        siteSay("backup failed: the installed product's folder is not in the registry (InstalledPath under "
            "HKLM\\software\\Microsoft\\Windows\\currentVersion\\Uninstall\\TALVENHOST) (code %ld)",
            code);
        break;
      case brisvane::kNotReadableText:
      case brisvane::kBackupFailed:
        siteSay("backup failed: the installed product could not be copied into c:\\SITE_BACKUP, or the two folders "
            "overlap (code %ld)",
            code);
        break;
      case brisvane::kRestoreFailed:
        siteSay("restore failed: c:\\SITE_BACKUP could not be copied back into the installed product's folder (code "
            "%ld)",
            code);
        break;
      default:
        // The string shownText returns lives until the whole siteSay call is over, so its c_str()
        // can be passed along directly. Kept in a variable for a later statement, that pointer
        // would dangle. The other handlers rely on the same rule.
        siteSay("setup failed: %s (code %ld)", reason != nullptr ? shownText(reason).c_str() : "no reason given", code);
        break;
    }
    return 0;
  }

  LRESULT OnHealthChecked(WPARAM wParam, LPARAM lParam) {
    // A null and an empty text both mean that no words came. A pass then ends without a colon,
    // while words such as "ready" give "health check passed: ready"; a failure without words says
    // "no reason given".
    const char* words = reinterpret_cast<const char*>(lParam);
    const bool said = words != nullptr && *words != '\0';
    if (wParam) {
      siteSay("health check passed%s%s", said ? ": " : "", said ? words : "");
    } else {
      siteSay("health check failed: %s; the backup is restored", said ? words : "no reason given");
    }
    return 0;
  }
  LRESULT OnConnect(WPARAM, LPARAM) {
    // This message brings no address, so the peer's is asked of the session; the refusals further
    // down carry theirs in lParam.
    siteSay("console %s accepted", shownText(session_.GetPeerAddress().View()).c_str());
    return 0;
  }
  LRESULT OnPeerClosed(WPARAM, LPARAM) {
    siteSay("connection closed");
    return 0;
  }
  LRESULT OnApplicationEnded(WPARAM, LPARAM) {
    siteSay("the running application has ended");
    return 0;
  }
  LRESULT OnSetupSucceeded(WPARAM, LPARAM) {
    siteSay("setup succeeded");
    return 0;
  }
  LRESULT OnNotAllowed(WPARAM, LPARAM lParam) {
    // The address comes from lParam, since the console refused need not be the session's peer. The
    // same holds for the busy refusal below.
    siteSay("console %s refused: not an allowed console (it is not on the allow list; see --allow)",
        shownText(reinterpret_cast<const char*>(lParam)).c_str());
    return 0;
  }
  LRESULT OnBusy(WPARAM, LPARAM lParam) {
    siteSay("console %s refused: busy with another console", shownText(reinterpret_cast<const char*>(lParam)).c_str());
    return 0;
  }
  LRESULT OnTookOver(WPARAM, LPARAM lParam) {
    siteSay("console %s took the session over: it pushes the same package; the old connection is ended",
        shownText(reinterpret_cast<const char*>(lParam)).c_str());
    return 0;
  }
  LRESULT OnIdle(WPARAM wParam, LPARAM lParam) {
    // wParam is the time limit in seconds, lParam the console's address.
    siteSay("console %s dropped: sent nothing for %u seconds", shownText(reinterpret_cast<const char*>(lParam)).c_str(),
        static_cast<unsigned>(wParam));
    return 0;
  }
  LRESULT OnPackageChecked(WPARAM wParam, LPARAM lParam) {
    const char* verdict = reinterpret_cast<const char*>(lParam);
    // Nonzero wParam means the package was accepted. The verdict in lParam is printed either way,
    // as the signer's description or as the reason for refusing.
    if (wParam) {
      siteSay("package signature verified: %s", shownText(verdict).c_str());
    } else {
      siteSay("package refused, nothing installed: %s", shownText(verdict).c_str());
    }
    return 0;
  }
  LRESULT OnPieceAskedAgain(WPARAM wParam, LPARAM lParam) {
    // wParam is the position of the piece in the file and lParam the file's name.
    siteSay("piece at %llu of %s did not match its digest, asked for again", static_cast<unsigned long long>(wParam),
        reinterpret_cast<const char*>(lParam));
    return 0;
  }
  LRESULT OnDeltaRefused(WPARAM wParam, LPARAM lParam) {
    // wParam is the DeltaRefusal as a number and lParam the file's name. A refused delta does not
    // end the update, as the file is then to come whole.
    siteSay("delta of %s refused: %s; the file is to be sent whole instead",
        shownText(reinterpret_cast<const char*>(lParam)).c_str(),
        deltaRefusalWords(static_cast<brisvane::DeltaRefusal>(wParam)));
    return 0;
  }
  static const char* deltaRefusalWords(brisvane::DeltaRefusal refusal) {
    using brisvane::DeltaRefusal;
    // There is no default, so a compiler that checks enum switches can point out a new enumerator
    // left without words. The return after the switch serves a number that matches none of them.
    switch (refusal) {
      case DeltaRefusal::NotWritable: return "no file could be made here to rebuild it in";
      case DeltaRefusal::OutOfBounds: return "its parts came out of order or beyond their bound";
      case DeltaRefusal::NoFrame: return "its compressed bytes did not decompress within their bound";
      case DeltaRefusal::CutShort: return "it ended before the file did";
      case DeltaRefusal::NotADelta: return "its bytes are no whole delta that applies to the copy held here";
      case DeltaRefusal::DigestMismatch:
        return "the rebuilt file did not match its digest (the copy held here may have been altered)";
      case DeltaRefusal::WriteFailed: return "the rebuilt file could not be written";
    }
    return "it could not be used";
  }
  LRESULT OnSetupRefused(WPARAM wParam, LPARAM lParam) {
    using brisvane::SetupRefusal;
    // Only FileNotWhole reads lParam, as the name of the file. Repeated is worded as ignored and
    // not as refused, because an earlier request of this session already stands. None prints
    // nothing.
    switch (static_cast<SetupRefusal>(wParam)) {
      case SetupRefusal::NoPackage:
        siteSay("setup request refused: this session delivered no package; nothing was installed");
        break;
      case SetupRefusal::FileNotWhole:
        siteSay("setup request refused: %s did not arrive whole; nothing was installed",
            shownText(reinterpret_cast<const char*>(lParam)).c_str());
        break;
      case SetupRefusal::NoSetupProgram:
        siteSay("setup request refused: the package holds no setup.exe; nothing was installed");
        break;
      case SetupRefusal::Repeated:
        siteSay("setup request ignored: setup was already asked for in this session");
        break;
      case SetupRefusal::None:
        break;
    }
    return 0;
  }
  LRESULT OnRecovered(WPARAM wParam, LPARAM lParam) {
    using brisvane::Recovery;
    // Tells what became of an update that an earlier run left unfinished; it depends on whether
    // the setup had begun. lParam holds a code only for RestoreFailed, and Nothing prints no line.
    switch (static_cast<Recovery>(wParam)) {
      case Recovery::BackupAbandoned:
        siteSay("an update was broken off before its setup ran: the installed product was not touched");
        break;
      case Recovery::Restored:
        siteSay("an update was broken off during its setup: the installed product was restored from the last good "
            "backup");
        break;
      case Recovery::RestoreFailed:
        siteSay("an update was broken off during its setup and the last good backup could not be restored (code %ld); "
            "no update is installed until it is",
            static_cast<long>(lParam));
        break;
      case Recovery::Nothing:
        break;
    }
    return 0;
  }
  CUpdateTransacation& session_;
  // Static because sayState is, and so shared by every SiteWindow. A plain bool is enough while
  // only the message thread touches it, whereas stopRequested is set from another thread and has
  // to be atomic.
  static inline bool restoreFailed_ = false;
};

// Stores the options given, every value checked before any is stored: kExitUsage for
// a bad value, kExitFailure when a key file or the registry fails (nothing stored).
int storeSettings(const SiteOptions& options, CUpdateTransacation& session) {
  // Gathers all the changes for one store call, so that they are checked together. An option not
  // given is left out, and its stored value stands.
  brisvane::SiteSettings::Change change;
  if (options.port > 0) change.port = options.port;
  // --allow with no value, or --reset-allow, clears the list.
  if (options.allowGiven || options.resetAllow) change.allowedConsoles = options.allow;
  if (options.idleLimitSeconds > 0) change.idleLimitSeconds = static_cast<unsigned>(options.idleLimitSeconds);
  // Tested by cacheGiven and not by size, or --cache-size 0 could not turn the cache off.
  if (options.cacheGiven) change.packageCacheBytes = options.cacheBytes;
  change.resumeMegabytes = options.resumeMegabytes;
  change.resumeHours = options.resumeHours;
  // Both key lists are loaded before store is called, so a key file that fails ends the start with
  // the registry unchanged.
  const auto keys = loadTrustedKeys(options.trust);
  if (!keys) {
    return kExitFailure;
  }
  change.trust = *keys;
  const auto untrusted = loadTrustedKeys(options.untrust);
  if (!untrusted) {
    return kExitFailure;
  }
  change.untrust = *untrusted;
  if (const auto outcome = brisvane::SiteSettings::store(change); !outcome) {
    // Parts a registry that failed, which gives kExitFailure, from a value that was refused, which
    // gives kExitUsage and names the option to correct.
    if (!outcome.invalid) {
      siteFailure("the settings cannot be stored: %s", outcome.why.c_str());
      return kExitFailure;
    }
    using Setting = brisvane::SiteSettings::Setting;
    // Names the option behind the refused setting. A setting without a line of its own ends up as
    // --trust, so a new one needs its line here.
    const char* option = outcome.refused == Setting::AllowedConsoles ? "--allow"
                         : outcome.refused == Setting::Port          ? "--port"
                         : outcome.refused == Setting::IdleLimit     ? "--idle-limit"
                         : outcome.refused == Setting::UntrustedKeys ? "--untrust"
                         : outcome.refused == Setting::ResumeSize    ? "--resume-size"
                         : outcome.refused == Setting::ResumeAge     ? "--resume-age"
                         : outcome.refused == Setting::PackageCacheSize ? "--cache-size"
                                                                     : "--trust";
    siteFailure("%s: %s; nothing was stored", option, outcome.why.c_str());
    return kExitUsage;
  }
  // The two waits go to the session in milliseconds and are not part of the stored change, so they
  // hold for this run only. The longest accepted, 86400 seconds, gives 86400000, well within a
  // DWORD.
  if (options.appWaitSeconds >= 0) {
    session.SetApplicationWaitLimit(static_cast<DWORD>(options.appWaitSeconds) * 1000);
  }
  session.SetHealthWaitLimit(static_cast<DWORD>(options.healthWaitSeconds) * 1000);
  return kExitOk;
}

// Which consoles this start serves, so that an operator never has to guess why a
// console is refused.
void sayServedConsoles(const brisvane::SiteSettings& settings) {
  // The loopback case is worded apart because it is also what an emptied list means, and the
  // operator is told how to let others in.
  if (settings.allowedConsoles().isLoopbackOnly()) {
    siteSay("serving consoles on the loopback range 127.0.0.0/8 only; name others with --allow");
    return;
  }
  siteSay("serving the consoles %s (the allow list; --allow with no value serves the loopback range only)",
      settings.allowedConsolesText().c_str());
}

// The version the site answers consoles with, read as it reads it for them: with
// every right, into 255 bytes; none when it cannot be (the site then says "NOT").
std::optional<std::string> installedVersion() {
  HKEY key = nullptr;
  // Asking for every right means that a key which can be read but not written also counts as no
  // version.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, brisvane::kVersionKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Closes the key on each return below. HKEY is itself a pointer, so the pointed-to type is what
  // unique_ptr needs.
  const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> held(key, &RegCloseKey);
  char text[255] = {};
  DWORD size = sizeof text;
  // size goes in as the room in the buffer and comes back as the bytes stored. A value longer than
  // 255 bytes fails here and counts as none.
  if (RegQueryValueExA(key, brisvane::kVersionValue, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The stored bytes may or may not end in a zero, so the length is the shorter of the two: "1.4"
  // with its zero has size 4 and gives 3 characters, and without it size 3 gives the same.
  return std::string(text, strnlen(text, size));
}

// The version goes through shownText because it is registry text bound for a terminal. Without
// one, the words tell the operator what consoles hear and which option they need.
std::string installedVersionWords() {
  if (const auto version = installedVersion()) {
    return "installed version \"" + shownText(*version) + "\"";
  }
  return "no version installed (no value \"version\" under HKLM\\software\\vrenko): consoles hear \"NOT\" and "
         "install here only with --first-install";
}

// Only the causes an operator can act on have words of their own; the caller prints the error
// number beside them, so the general wording still leaves a lead.
std::string listenFailure(int error, int port) {
  switch (error) {
    case WSAEADDRINUSE: return portInUseWords(port);
    case WSAEACCES: return "permission denied";
    case WSAEADDRNOTAVAIL: return "the address is not available on this machine";
    default: return "the system refused it";
  }
}

// Runs the site from start to stop, and the order matters. Settings are stored before listening
// begins, because the port is taken from them. The window is attached before that too, so that the
// first console's messages have a receiver. The signal handler and the message loop come last,
// once the start has been reported.
int runSite(const SiteOptions& options) {
  StopSignals::block();
  prepareHostProcess();
  const auto workFolder = enterSiteFolder();
  if (!workFolder) {
    return kExitFailure;
  }
  CUpdateTransacation session;
  // The session is passed along because the waits are set on it directly; a usage error ends the
  // run here, before any port is opened.
  if (const int stored = storeSettings(options, session); stored != kExitOk) {
    return stored;
  }
  SiteWindow window(session);
  if (!window.create()) {
    siteFailure("the site's window cannot be created");
    return kExitFailure;
  }
  session.SetSiteWnd(&window);
  const long code = session.BeginListen(0);
  // Read at once, since the registry calls made by load could replace the thread's last error.
  const int listenError = WSAGetLastError();
  // Loaded again after the store, so that the lines below, and the failure message too, give the
  // values in force and not just the options of this start.
  const auto settings = brisvane::SiteSettings::load();
  if (code != 0) {
    siteFailure("cannot listen on port %d: %s (error %d); choose another with --port",
                settings.port(), listenFailure(listenError, settings.port()).c_str(), listenError);
    return kExitFailure;
  }
  siteSay("listening on port %d, %s", settings.port(), installedVersionWords().c_str());
  siteSay("working in %s: the package's setup runs there and leaves its result file there", workFolder->c_str());
  sayServedConsoles(settings);
  // The session keeps the limit in milliseconds, hence the division.
  siteSay("dropping a console that sends nothing for %lu seconds while the site waits for it (see --idle-limit)",
      static_cast<unsigned long>(session.GetIdleLimit() / 1000));
  reportTrustedKeys(settings.trustedKeys());
  // A size of 0 means no cache. Otherwise the shift by 20 gives whole MiB, rounded down: 524288000
  // bytes print as 500, and less than 1 MiB prints as 0.
  if (settings.packageCacheBytes() == 0) {
    siteSay("keeping no installed package (see --cache-size)");
  } else {
    siteSay("keeping up to %llu MiB of installed packages in %s as bases for the next updates (see --cache-size)",
        static_cast<unsigned long long>(settings.packageCacheBytes() >> 20), brisvane::kPackageCacheFolder);
  }
  // As with the cache, 0 turns the keeping off, and then the age has no meaning and is not
  // printed.
  if (settings.resumeBytes() == 0) {
    siteSay("keeping no pieces of broken-off transfers (see --resume-size)");
  } else {
    siteSay("keeping the pieces of broken-off transfers in %s, up to %llu MiB for %lld hours (see --resume-size, "
            "--resume-age)",
            brisvane::kResumeFolder, settings.resumeBytes() >> 20,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::hours>(settings.resumeAge()).count()));
  }

  StopSignals signals(GetCurrentThreadId(), [](int signal) {
    // Set before the line is printed, so that a stage reported after it is already worded as cut
    // short by the stop.
    stopRequested = true;
    siteSay("stop requested (%s): finishing or abandoning the step under way", signal == SIGINT ? "SIGINT" : "SIGTERM");
  });
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on
  // both, where a plain truth test would go on after an error.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Runs while the window and the signal handler still exist, and before "stopped" is printed, so
  // that line comes after the session has been shut down.
  session.NetShutDown();
  siteSay("stopped");
  return kExitOk;
}

}  // namespace

// Declares the command and its options; nothing runs until the parser calls the callback at the
// end. The options are in a shared_ptr because this function has returned by then, and the
// callback's copy keeps them alive.
void addSiteCommand(CLI::App& app) {
  auto options = std::make_shared<SiteOptions>();
  auto* site = app.add_subcommand("site", "run a site: receive updates from consoles and install them");
  // The range leaves out 0, which storeSettings takes as "no port given".
  site->add_option("--port", options->port,
                   "Port to listen on; stored as the site's port (default: the stored one, else " +
                       std::to_string(brisvane::kDefaultPort) + ")")
      ->check(CLI::Range(1, 65535));
  // Accepts any number of values, none included, so that a bare --allow can clear the list.
  auto* allow =
      site->add_option("--allow", options->allow,
                       "Consoles allowed to update this site (IPv4 addresses or address/prefix ranges, such as "
                       "192.168.1.20 10.1.0.0/16); stored in the registry, replacing the list. With no value the "
                       "list is cleared: only consoles on the loopback range are served")
          ->expected(0, -1);
  auto* reset = site->add_flag("--reset-allow", options->resetAllow,
                               "Clear the stored allow list: serve consoles on the loopback range only");
  // Given together they would contradict each other. With this, --reset-allow comes with an empty
  // list, and that is what storeSettings writes.
  allow->excludes(reset);
  site->add_option("--app-wait", options->appWaitSeconds,
                   "Seconds to wait for the running application to end after asking it to close (default 60)")
      ->check(CLI::Range(0, 86400));
  site->add_option("--health-wait", options->healthWaitSeconds,
                   "Seconds the package's health program (health.exe) may run after its setup succeeded; one "
                   "still running then is ended and the backup restored (default 60)")
      ->check(CLI::Range(1, 86400));
  addTrustOption(*site, options->trust);
  addUntrustOption(*site, options->untrust);
  // The largest value, 4000000 seconds, is 4000000000 milliseconds, which still fits in 32
  // unsigned bits.
  site->add_option("--idle-limit", options->idleLimitSeconds,
                   "Seconds a console may send nothing while the site waits for it before it is dropped; stored "
                   "in the registry (default: the stored one, else " +
                       std::to_string(brisvane::kDefaultIdleLimitSeconds) + ")")
      ->check(CLI::Range(1, 4000000));
  // With false, the units are powers of 1024 even when written without an i: 500M becomes 500 *
  // 1048576 = 524288000 bytes.
  auto* cacheSize =
      site->add_option("--cache-size", options->cacheBytes,
                       "Bytes of installed packages the site keeps as bases for the next updates, the oldest going "
                       "first (such as 500M or 2G; 0 keeps none); stored in the registry (default: the stored "
                       "size, else " +
                           std::to_string(brisvane::kDefaultPackageCacheBytes >> 20) + "M)")
          ->transform(CLI::AsSizeValue(false));
  // Read into an optional, so 0, which keeps nothing, differs from an option left out and needs no
  // separate flag as the cache size does.
  site->add_option("--resume-size", options->resumeMegabytes,
                   "MiB the site keeps of transfers that broke off, for the next push of the same package to "
                   "resume; the oldest goes first, 0 keeps nothing; stored in the registry (default: the stored "
                   "one, else " +
                       std::to_string(brisvane::kDefaultResumeBytes >> 20) + ")")
      ->check(CLI::Range(0ull, brisvane::SiteSettings::kLargestResumeMegabytes));
  site->add_option("--resume-age", options->resumeHours,
                   "Hours the pieces of a transfer that broke off are kept unused; stored in the registry "
                   "(default: the stored one, else " +
                       std::to_string(brisvane::kDefaultResumeHours) + ")")
      ->check(CLI::Range(1u, brisvane::SiteSettings::kLargestResumeHours));
  site->footer(
      "The machine is BRISVANE_ROOT. The site prints one line for each event and stops on SIGINT or SIGTERM:\n"
      "the step under way is finished or abandoned (a running setup is ended and the backup restored), the\n"
      "console is told, and the site exits. A setup it runs is not reached by a Ctrl-C at its terminal.\n" +
      exitStatusHelp(kUsedBySite));
  site->callback([options, allow, cacheSize] {
    // A bare --allow names no console, just like an option left out; only the count tells the two
    // apart, and it is known only after parsing. The captured option pointers belong to the app,
    // which is still alive while it parses.
    options->allowGiven = allow->count() > 0;
    options->cacheGiven = cacheSize->count() > 0;
    const int code = runSite(*options);
    if (code != kExitOk) {
      // The callback returns nothing, so a failing status leaves the parser as an exception that
      // carries the code. By then runSite has returned and released its session and window.
      throw CLI::RuntimeError(code);
    }
  });
}

}  // namespace hosts
