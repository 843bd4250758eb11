#pragma once

// The push's report: what the site tells of its install, in words, and the status
// each ending gives; the words of a push that ends before the transfer; and the
// summary that ends a fleet push.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hosts/FleetPush.h"
#include "hosts/JsonLines.h"
#include "hosts/PushOutput.h"
#include "hosts/SiteProbe.h"
#include "module/Brisvane.h"

namespace hosts {

// A box's text on one line.
[[nodiscard]] std::string oneLine(std::string text);
// "(the site has version S installed; the package is version P)"
[[nodiscard]] std::string versionsText(const std::string& site, const std::string& package);
// What to do about a site that reported siteVersion and so stopped the push: for a
// fresh site ("NOT"), how to push to it all the same; else nothing.
[[nodiscard]] std::string freshSiteHint(const CString& siteVersion);

// Follows the states a site reports while it installs: says each in words, and
// gives the exit status of one that ends the push.
class InstallReport {
 public:
  InstallReport(PushOutput& output, bool packageSigned, std::string packageVersion)
      : output_(output), packageSigned_(packageSigned), packageVersion_(std::move(packageVersion)) {}

  [[nodiscard]] std::optional<int> state(int state);

 private:
  void say(const std::string& text) { output_.say("console: " + text); }

  PushOutput& output_;
  bool packageSigned_;
  std::string packageVersion_;
  bool restoreFailed_ = false;
  bool setupBegun_ = false;
};

// Why a package did not pass its check, from the package manager's code.
[[nodiscard]] const char* packageFailure(long code);

// Says what a stop request broke off: the status to end with.
int interrupted(PushOutput& output, const std::string& what);

// What the site's answer to the version request means for a command that only asks:
// kExitOk for a version, else the status to end with (the reason is told).
int reportProbeFailure(const SiteAnswer& answer, const std::string& command, PushOutput& output);

// A push whose connection the site closed before any answer: what asking it again
// (`again`, the version request alone) showed, and the status to end with.
int reportClosedUnanswered(const SiteAnswer& again, PushOutput& output);

// The summary of a fleet push on standard output, after a blank line: the status
// the fleet push ends with.
// With `json`, the table goes to standard error and the summary object to `json`.
int reportFleet(const std::vector<FleetSite>& sites, const std::vector<FleetOutcome>& outcomes, bool dryRun = false,
                const JsonLines* json = nullptr);

// One site's entry of the --json summary.
[[nodiscard]] JsonObject siteSummary(const std::string& site, const std::string& address, int status,
                                     const std::string& outcome, const std::string& versionBefore, double seconds);
// The summary object that ends the --json output: the status the command ends
// with and every site's entry.
void writeSummary(const JsonLines& json, int status, const std::vector<JsonObject>& sites);

}  // namespace hosts
