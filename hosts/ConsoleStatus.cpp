#include "hosts/ConsoleStatus.h"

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

int runStatus(const StatusOptions& options, const std::string& host, int port) {
  StopSignals::block();
  prepareHostProcess();
  StopSignals signals(GetCurrentThreadId());
  PushOutput output(stdout, stderr, false);
  const SiteAnswer answer = probeSite(host, port, options.timeoutSeconds);
  if (const int failed = reportProbeFailure(answer, "brisvane console status", output); failed != kExitOk) {
    return failed;
  }
  if (!brisvane::isUsableSiteVersion(answer.version.c_str())) {
    std::printf("console: %s:%d is not busy and reports no usable installed version (\"%s\")\n", host.c_str(), port,
                shownText(answer.version).c_str());
    return kExitNoSiteVersion;
  }
  std::printf("console: %s:%d is not busy; installed version %s\n", host.c_str(), port,
              shownText(answer.version).c_str());
  return kExitOk;
}

}  // namespace hosts
