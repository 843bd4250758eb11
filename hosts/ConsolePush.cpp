#include "hosts/ConsolePush.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "hosts/ConsoleDial.h"
#include "hosts/ConsoleOperators.h"
#include "hosts/ConsoleStatus.h"
#include "hosts/ConsoleWindow.h"
#include "hosts/ExitStatus.h"
#include "hosts/HostSupport.h"
#include "hosts/PackageCheck.h"
#include "hosts/ProgressPicture.h"
#include "hosts/PushContext.h"
#include "hosts/PushReport.h"
#include "hosts/PushSignature.h"
#include "hosts/RetryPolicy.h"
#include "hosts/Rollout.h"
#include "hosts/SentReport.h"
#include "hosts/ShownText.h"
#include "hosts/SiteProbe.h"
#include "hosts/StopSignals.h"
#include "hosts/WorkFolder.h"
#include "platform/window/Pump.h"

namespace hosts {

namespace {

// How long a push whose connection closed unanswered waits for the site's answer
// when it asks again, at most.
constexpr std::chrono::seconds::rep kAskAgainSeconds = 10;

// The session run: connects, lets the session's messages drive the push and ends
// with its outcome. siteVersion, when given, gets the version the site reported,
// whichever way the push ends.
TryEnd pushTo(const std::string& host, int port, PushContext& push, CPackageManager& package,
              const PackageContents& contents, std::string* siteVersion) {
  const PushOptions& options = push.options;
  // Made before the session, so it is hung up after the session has closed.
  DialedLine line;
  if (!options.dial.number.empty() && !line.dial("brisvane console push", options.dial)) {
    push.output.say("console: nothing was pushed: the site could not be dialled");
    return {kExitConnectFailed, TryStage::Connecting, false, true};
  }
  CUpdateTransacation session;
  // Only shown: the package's own version file may hold anything.
  const std::string packageVersion = shownText(package.GetVersion().View());
  ConsoleWindow window(push, session, contents, packageVersion);
  if (!window.create()) {
    push.output.fail("brisvane console push: the console's window cannot be created");
    return {kExitFailure};
  }
  std::optional<ProgressPicture> picture;
  if (!options.progressPicture.empty()) {
    picture.emplace(options.progressPicture);
    if (!picture->create()) {
      push.output.fail("brisvane console push: the progress control's window cannot be created");
      return {kExitFailure};
    }
    window.showProgressIn(&*picture);
  }
  // The session asks its version questions with the window as their owner.
  const PushOperators::Seat seat(push.operators, window.m_hWnd, push.person);
  // While the session lives, its questions show both versions; the version the site
  // reported is kept whichever way the push ends.
  struct SessionVersions {
    ConsoleOperator& person;
    CUpdateTransacation& session;
    std::string* into;
    ~SessionVersions() {
      person.versions = nullptr;
      if (into != nullptr) *into = std::string(session.GetSiteVersion().View());  // shown escaped
    }
  } sessionVersions{push.person, session, siteVersion};
  push.person.versions = [&session, packageVersion] {
    return versionsText(shownText(session.GetSiteVersion().View()), packageVersion);
  };
  session.SetCommWnd(&window);
  session.SetHWnd(window.m_hWnd);
  session.SetFirstInstall(options.firstInstall);
  session.SetSendPacer(push.pacer);
  session.WatchLink(options.retryFor.count() > 0);
  if (session.SetPackageManager(&package) != 0) {
    push.output.fail("brisvane console push: the package has not passed its check");
    return {kExitFailure};
  }
  session.SetSignedManifest(contents.manifest);
  // Lets a time-out break off a blocking transfer.
  session.LockConnect();
  push.output.say("console: connecting to " + host + ":" + std::to_string(port));
  push.output.event("connecting", JsonObject().add("address", host + ":" + std::to_string(port)));

  push.timer.start(window.m_hWnd, session);
  const long code = session.ConnectTo(host.c_str(), port);
  if (code != 0 && !window.outcome && !stopRequestPending() && !push.signals.requested()) {
    window.outcome = kExitConnectFailed;
  }
  platform::PumpOptions pump;
  pump.keepQuit = true;
  pump.done = [&] {
    if (push.timer.expired() && !window.outcome) {
      session.CancelNetOperation();
    }
    return window.outcome.has_value() || push.timer.expired();
  };
  const bool pumpQuit = platform::pumpMessages(push.timer.deadline(), pump) == platform::PumpResult::Quit;
  push.timer.stop();
  // The picture shows the push as it ended, whichever way.
  const auto keepPicture = [&] {
    if (picture && picture->pushEnded()) {
      push.output.say("console: progress picture: " + picture->path());
    }
  };
  // A step that the stop request broke off ends with its own failure first.
  if (pumpQuit || stopRequestPending() || push.signals.requested()) {
    session.NetShutDown();
    keepPicture();
    switch (window.stage()) {
      case ConsoleWindow::Stage::Connecting:
      case ConsoleWindow::Stage::VersionCheck:
        return {interrupted(push.output, "before the transfer began; nothing was sent"), window.stage()};
      case ConsoleWindow::Stage::Transfer:
        return {interrupted(push.output, "while sending " + shownText(window.fileName()) +
                                             "; the site has not been asked to install, and installs nothing"),
                window.stage()};
      case ConsoleWindow::Stage::SiteInstalls:
        return {interrupted(push.output,
                            "while the site installs: it goes on by itself; ask its version with brisvane console "
                            "status --site " + options.site),
                window.stage()};
    }
  }
  if (window.closedUnanswered()) {
    session.NetShutDown();
    // The session cannot tell why: the version request alone, read here, does.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(push.timer.deadline() -
                                                                       std::chrono::steady_clock::now());
    const int seconds = static_cast<int>(std::clamp<std::chrono::seconds::rep>(left.count(), 1, kAskAgainSeconds));
    window.outcome = reportClosedUnanswered(probeSite(host, port, seconds), push.output);
  }
  if (!window.outcome) {
    push.output.fail("brisvane console push: the time-out (" + std::to_string(options.timeoutSeconds) +
                     " s) passed before the site reported the outcome");
    window.outcome = kExitTimedOut;
  }
  sayWhatWasSent(session, push.output);
  session.NetShutDown();
  keepPicture();
  return {*window.outcome, window.stage(), window.fileFault()};
}

// The wait before the next try: false when a stop request ended it.
bool waitBeforeRetry(std::chrono::steady_clock::time_point until, const StopSignals& signals) {
  platform::PumpOptions pump;
  pump.keepQuit = true;
  pump.done = [&] { return signals.requested(); };
  const auto ended = platform::pumpMessages(until, pump);
  return ended != platform::PumpResult::Quit && !signals.requested() && !stopRequestPending();
}

std::string clockTime(std::chrono::system_clock::time_point when) {
  const std::time_t time = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%H:%M:%S UTC", &parts);
  return text;
}

// Tries the push until it ends in a final outcome, or --retry-for has passed since
// the first try began: then the last try's status stands.
int pushWithRetries(const std::string& host, int port, PushContext& push, CPackageManager& package,
                    const PackageContents& contents, std::string* siteVersion = nullptr) {
  using Clock = std::chrono::steady_clock;
  const PushOptions& options = push.options;
  const auto until = Clock::now() + options.retryFor;
  const auto wallUntil = std::chrono::system_clock::now() + options.retryFor;
  RetryBackoff busyBackoff = consoleBackoff();
  RetryBackoff linkBackoff = brokenLinkBackoff();
  for (int tries = 1;; ++tries) {
    std::string version;
    const TryEnd end = pushTo(host, port, push, package, contents, &version);
    if (siteVersion != nullptr && !version.empty()) *siteVersion = version;
    const auto reason = retryReason(end);
    if (!reason || options.retryFor.count() == 0) return end.status;
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) {
      push.output.fail("brisvane console push: gave up after " + std::to_string(tries) + (tries == 1 ? " try" : " tries") +
                       ": --retry-for " + durationText(options.retryFor) + " has passed; the last ended: " +
                       exitStatusMeaning(end.status, kUsedByPush));
      push.output.event("retry-given-up", JsonObject().add("tries", tries).add("status", end.status));
      return end.status;
    }
    // A try that got its files going made headway: the next one need not wait long.
    if (end.stage == TryStage::Transfer) {
      busyBackoff.reset();
      linkBackoff.reset();
    }
    RetryBackoff& backoff = end.status == kExitSiteBusy ? busyBackoff : linkBackoff;
    const auto wait = std::min<Clock::duration>(backoff.next(), left);
    const double seconds = std::chrono::duration<double>(wait).count();
    const auto leftSeconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    char line[96];
    std::snprintf(line, sizeof line, "%.1f s", seconds);
    push.output.say("console: try " + std::to_string(tries) + " ended (" + exitStatusMeaning(end.status, kUsedByPush) +
                    "); waiting " + line + " for " + *reason + ", then try " + std::to_string(tries + 1) +
                    " (retrying until " + clockTime(wallUntil) + ", " + durationText(leftSeconds) + " left)");
    push.output.event("retry-wait", JsonObject()
                                        .add("try", tries)
                                        .add("status", end.status)
                                        .add("waiting-for", *reason)
                                        .add("seconds", seconds)
                                        .add("left", static_cast<long long>(leftSeconds.count())));
    if (!waitBeforeRetry(Clock::now() + wait, push.signals)) {
      return interrupted(push.output, "while waiting to try again; the site has not been asked to install");
    }
  }
}

// A cap of `rate` bytes a second.
std::shared_ptr<brisvane::TokenBucket> capOf(std::uint64_t rate) {
  return std::make_shared<brisvane::TokenBucket>(rate, brisvane::capBurst(rate));
}

// The caps one site's push keeps to: its own (--bwlimit) and the one all sites share
// (--total-bwlimit, `shared`); null when there is neither.
std::shared_ptr<brisvane::SendPacer> pacerFor(const PushOptions& options,
                                             const std::shared_ptr<brisvane::TokenBucket>& shared) {
  std::vector<std::shared_ptr<brisvane::TokenBucket>> caps;
  if (options.bwlimit > 0) caps.push_back(capOf(options.bwlimit));
  if (shared) caps.push_back(shared);
  return caps.empty() ? nullptr : std::make_shared<brisvane::SendPacer>(std::move(caps));
}

void sayCaps(const PushOptions& options, PushOutput& output) {
  if (options.bwlimit > 0) {
    output.say("console: each site's push sends at most " + std::to_string(options.bwlimit) +
               " bytes a second (--bwlimit)");
  }
  if (options.totalBwlimit > 0) {
    output.say("console: the sites' pushes together send at most " + std::to_string(options.totalBwlimit) +
               " bytes a second, shared alike (--total-bwlimit)");
  }
}

// Opens and checks the package and its files: kExitOk, else the status to end with.
int preparePackage(const PushOptions& options, CPackageManager& package, PackageContents& contents,
                   PushOutput& output) {
  long code = 0;
  SignedPackage signing;
  if (options.choose) {
    output.say("console: choose the package folder");
    code = package.OpenPackage();
    if (code == 0 && !checkPushedPackage(static_cast<const char*>(package.GetSelectedDirPath()), signing, output)) {
      return kExitFailure;
    }
  } else {
    const std::string folder = absoluteHostPath(options.package);
    output.say("console: checking the package in " + folder + " (its setup's check run)");
    // The signature first: a package changed since signing is not even run in check mode.
    if (!checkPushedPackage(folder, signing, output)) {
      return kExitFailure;
    }
    // In a folder of its own: consoles started from one folder would read each
    // other's result files.
    const CheckRunFolder checkFolder;
    code = package.SetPackage(folder.c_str(), 1);
  }
  if (stopRequestPending()) {
    return interrupted(output, "during the package check: its check run was ended; nothing was sent");
  }
  if (code != 0) {
    const CString report = package.GetSetupReport();
    output.fail(std::string("brisvane console push: ") + packageFailure(code) + (report.IsEmpty() ? "" : ": ") +
                static_cast<const char*>(report) + " (code " + std::to_string(code) + "); nothing was sent");
    return kExitFailure;
  }
  contents = checkPackageFiles(package, options.siteFileLimit);
  contents.packageSigned = signing.packageSigned;
  contents.manifest = signing.manifest;
  if (!contents.problems.empty()) {
    for (const auto& problem : contents.problems) {
      output.fail("brisvane console push: " + problem);
    }
    output.fail("brisvane console push: the package cannot be sent as it is; nothing was sent");
    return kExitFailure;
  }
  char line[256];
  std::snprintf(line, sizeof line, "console: package version %s passed its check: %zu files, %llu bytes",
                shownText(package.GetVersion().View()).c_str(), contents.files.size(), contents.totalBytes());
  output.say(line);
  return kExitOk;
}

}  // namespace

int runPush(const PushOptions& options, const std::string& host, int port) {
  StopSignals::block();
  prepareHostProcess();
  StopSignals signals(GetCurrentThreadId());
  // With --json standard output carries the JSON lines alone.
  std::FILE* words = options.json ? stderr : stdout;
  PushOutput output(words, stderr, !options.json && ::isatty(STDOUT_FILENO) != 0);
  const JsonLines json(stdout);
  if (options.json) output.reportTo(&json, options.site);
  const Answerers answerers(options);
  auto person = std::make_shared<ConsoleOperator>(answerers.console(words));
  auto operators = std::make_shared<PushOperators>(person);
  platform::setOperator(operators);

  const auto started = std::chrono::steady_clock::now();
  std::string versionBefore;
  const int status = [&] {
    CPackageManager package;
    PackageContents contents;
    if (const int prepared = preparePackage(options, package, contents, output); prepared != kExitOk) {
      return prepared;
    }
    if (options.dryRun) {
      return runDryRun(host, port, options, package, contents, output);
    }
    PushContext push(options, output, *person, *operators, signals);
    sayCaps(options, output);
    push.pacer = pacerFor(options, options.totalBwlimit > 0 ? capOf(options.totalBwlimit) : nullptr);
    return pushWithRetries(host, port, push, package, contents, &versionBefore);
  }();
  if (options.json) {
    const std::string outcome = exitStatusMeaning(status, options.dryRun ? kUsedByDryRun : kUsedByPush);
    output.event("outcome", JsonObject().add("status", status).add("outcome", outcome));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    writeSummary(json, status,
                 {siteSummary(options.site, host + ":" + std::to_string(port), status, outcome, versionBefore, seconds)});
  }
  return status;
}

int runFleetPush(const PushOptions& options, const std::vector<FleetSite>& sites) {
  StopSignals::block();
  prepareHostProcess();
  // A stop reaches every site's thread, each of which ends its step as a single push does.
  std::mutex threadsLock;
  std::vector<DWORD> threads;
  StopSignals signals(GetCurrentThreadId(), [&](int) {
    const std::lock_guard lock(threadsLock);
    for (const DWORD thread : threads) PostThreadMessageA(thread, WM_QUIT, 0, 0);
  });
  std::FILE* words = options.json ? stderr : stdout;
  PushOutput output(words, stderr, false);
  const JsonLines json(stdout);
  const Answerers answerers(options);
  // The package check's questions and dialogs are the console's own.
  auto operators = std::make_shared<PushOperators>(std::make_shared<ConsoleOperator>(answerers.console(words)));
  platform::setOperator(operators);

  CPackageManager package;
  PackageContents contents;
  if (const int prepared = preparePackage(options, package, contents, output); prepared != kExitOk) {
    if (options.json) writeSummary(json, prepared, {});
    return prepared;
  }
  sayCaps(options, output);
  const auto sharedCap = options.totalBwlimit > 0 ? capOf(options.totalBwlimit) : nullptr;
  const auto pushSite = [&](const FleetSite& site) {
    {
      MSG none;
      PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);  // a queue for the stop request
      const std::lock_guard lock(threadsLock);
      threads.push_back(GetCurrentThreadId());
      if (signals.requested()) PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
    }
    const std::string prefix = shownText(site.name) + ": ";
    SiteOutput lines(prefix, words);
    if (options.json) lines.output().reportTo(&json, site.name);
    ConsoleOperator person(answerers.site(lines.output().text(), prefix));
    CPackageManager copy(package);  // one package object a session
    PushOptions one = options;
    one.site = site.address;
    FleetOutcome outcome;
    if (options.dryRun) {
      outcome.status = runDryRun(site.host, site.port, one, copy, contents, lines.output());
    } else {
      // Each site's own context: its time-out counts from this site's start.
      PushContext push(one, lines.output(), person, *operators, signals);
      push.pacer = pacerFor(one, sharedCap);
      outcome.status = pushWithRetries(site.host, site.port, push, copy, contents, &outcome.versionBefore);
    }
    lines.output().event("outcome",
                         JsonObject()
                             .add("status", outcome.status)
                             .add("outcome", exitStatusMeaning(outcome.status, options.dryRun ? kUsedByDryRun : kUsedByPush)));
    return outcome;
  };
  if (options.rollout.staged()) {
    return runRollout(sites, options, output, pushSite, options.json ? &json : nullptr);
  }
  output.say("console: pushing to " + std::to_string(sites.size()) + " sites, at most " +
             std::to_string(options.parallel) + " at once");
  return reportFleet(sites, runFleet(sites, options.parallel, pushSite), options.dryRun, options.json ? &json : nullptr);
}

}  // namespace hosts
