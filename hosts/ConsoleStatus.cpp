#include "hosts/ConsoleStatus.h"

#include <chrono>
#include <cstdio>

#include "hosts/ExitStatus.h"
#include "hosts/HostSupport.h"
#include "hosts/PushReport.h"
#include "hosts/SiteProbe.h"
#include "hosts/StopSignals.h"
#include "hosts/ShownText.h"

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
  if (!brisvane::isUsableSiteVersion(answer.version.c_str())) {
    output.say("console: dry run: the push would stop: the site reports no usable installed version (\"" +
               siteVersion + "\")");
    return kExitNoSiteVersion;
  }
  CPackageProfile site;
  CPackageManager::ParseVersion(&site, answer.version.c_str());
  const auto prompt = brisvane::versionPrompt(*package.GetPackageProfile(), site);
  std::string would;
  switch (prompt) {
    case brisvane::VersionPrompt::none:
      would = "the push would install version " + packageVersion + " over " + siteVersion;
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
               shownText(answer.version) + "\")");
    return kExitNoSiteVersion;
  }
  output.say("console: " + where + " is not busy; installed version " + shownText(answer.version));
  return kExitOk;
}

}  // namespace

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
