#include "hosts/ConsoleStatus.h"

#include <chrono>
#include <cstdio>

#include "hosts/ExitStatus.h"
#include "hosts/HostSupport.h"
#include "hosts/PushReport.h"
#include "hosts/ShownText.h"
#include "hosts/SiteProbe.h"
#include "hosts/StopSignals.h"

namespace hosts {

int runDryRun(const std::string& host, int port, const PushOptions& options, CPackageManager& package,
              const PackageContents& contents, PushOutput& output) {
  output.say("console: asking " + host + ":" + std::to_string(port) + " for its installed version (dry run)");
  const SiteAnswer answer = probeSite(host, port, options.timeoutSeconds);
  if (const int failed = reportProbeFailure(answer, "brisvane console push", output); failed != kExitOk) {
    return failed;
  }
  output.event("site-version", JsonObject().add("version", answer.version));
  const std::string packageVersion = shownText(package.GetVersion().View());
  const std::string siteVersion = shownText(answer.version);
  const std::string versions = versionsText(siteVersion, packageVersion);
  const bool fresh = options.firstInstall && brisvane::isFreshSiteVersion(answer.version.c_str());
  if (!fresh && !brisvane::isUsableSiteVersion(answer.version.c_str())) {
    output.say("console: dry run: the push would stop: the site reports no usable installed version (\"" +
               siteVersion + "\")" + freshSiteHint(answer.version.c_str()));
    return kExitNoSiteVersion;
  }
  const auto prompt = fresh ? brisvane::VersionPrompt::none
                            : brisvane::versionPrompt(package.GetVersion(), answer.version.c_str());
  std::string would;
  switch (prompt) {
    case brisvane::VersionPrompt::none:
      would = fresh ? "a first install: the push would install version " + packageVersion +
                          " on a site that has none installed"
                    : "the push would install version " + packageVersion + " over " + siteVersion;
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
  output.say("console: dry run: " + would + files);
  if (prompt != brisvane::VersionPrompt::none && options.no) {
    output.say("console: dry run: with --no the update would be declined");
    return kExitDeclined;
  }
  return kExitOk;
}

namespace {

int askStatus(const std::string& host, int port, int seconds, PushOutput& output, std::string& version) {
  const SiteAnswer answer = probeSite(host, port, seconds);
  if (const int failed = reportProbeFailure(answer, "brisvane console status", output); failed != kExitOk) {
    return failed;
  }
  version = answer.version;
  output.event("site-version", JsonObject().add("version", answer.version));
  const std::string where = host + ":" + std::to_string(port);
  if (!brisvane::isUsableSiteVersion(answer.version.c_str())) {
    output.say("console: " + where + " is not busy and reports no usable installed version (\"" +
               shownText(answer.version) + "\")" + freshSiteHint(answer.version.c_str()));
    return kExitNoSiteVersion;
  }
  output.say("console: " + where + " is not busy; installed version " + shownText(answer.version));
  return kExitOk;
}

}  // namespace

int runStatusTable(const StatusOptions& options, const std::vector<FleetSite>& sites) {
  StopSignals::block();
  prepareHostProcess();
  StopSignals signals(GetCurrentThreadId());
  const JsonLines json(stdout);
  std::FILE* words = options.json ? stderr : stdout;
  const auto outcomes = runFleet(sites, options.parallel, [&](const FleetSite& site) {
    SiteOutput lines(shownText(site.name) + ": ", words);
    if (options.json) lines.output().reportTo(&json, site.name);
    FleetOutcome outcome;
    outcome.status = askStatus(site.host, site.port, options.timeoutSeconds, lines.output(), outcome.versionBefore);
    lines.output().event("outcome", JsonObject()
                                        .add("status", outcome.status)
                                        .add("outcome", exitStatusMeaning(outcome.status, kUsedByStatus)));
    return outcome;
  });
  const auto meaning = [](int status) { return exitStatusMeaning(status, kUsedByStatus); };
  std::fprintf(words, "\n");
  printFleetSummary(words, sites, outcomes, meaning, "INSTALLED VERSION");
  const int status = fleetExitStatus(outcomes);
  if (options.json) {
    std::vector<JsonObject> entries;
    for (std::size_t i = 0; i < sites.size(); ++i) {
      entries.push_back(siteSummary(sites[i].name, sites[i].address, outcomes[i].status, meaning(outcomes[i].status),
                                    outcomes[i].versionBefore, outcomes[i].seconds));
    }
    writeSummary(json, status, entries);
  }
  return status;
}

int runStatus(const StatusOptions& options, const std::string& host, int port) {
  StopSignals::block();
  prepareHostProcess();
  StopSignals signals(GetCurrentThreadId());
  // With --json standard output carries the JSON lines alone.
  PushOutput output(options.json ? stderr : stdout, stderr, false);
  const JsonLines json(stdout);
  if (options.json) output.reportTo(&json, options.site);
  const auto started = std::chrono::steady_clock::now();
  std::string version;
  const int status = askStatus(host, port, options.timeoutSeconds, output, version);
  if (options.json) {
    const std::string outcome = exitStatusMeaning(status, kUsedByStatus);
    output.event("outcome", JsonObject().add("status", status).add("outcome", outcome));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    writeSummary(json, status,
                 {siteSummary(options.site, host + ":" + std::to_string(port), status, outcome, version, seconds)});
  }
  return status;
}

}  // namespace hosts
