/*
 * Turns the ways a push can end into words for the operator and an exit status. While a site
 * installs, InstallReport::state() takes its states one by one, remembers whether setup began and
 * whether a restore failed, and yields a status once a state ends the push. A connection that
 * fails earlier is put into words by reportProbeFailure() or reportClosedUnanswered(), which hands
 * a refusal on to the first. A fleet push ends in reportFleet(), which prints the table and, with
 * JSON, passes the siteSummary() entries to writeSummary().
 */
#include "hosts/PushReport.h"

#include "hosts/ExitStatus.h"
#include "hosts/PushSignature.h"
#include "module/Brisvane.h"

namespace hosts {

// Works on its own copy, so the caller's text keeps its lines. Each newline becomes one space: two
// in a row leave two spaces.
std::string oneLine(std::string text) {
  for (auto& ch : text) {
    if (ch == '\n') {
      ch = ' ';
    }
  }
  return text;
}

std::string versionsText(const std::string& site, const std::string& package) {
  return "(the site has version " + site + " installed; the package is version " + package + ")";
}

// The hint opens with a semicolon so that it can be appended straight to a line; for other sites
// it is empty and adds nothing.
std::string freshSiteHint(const CString& siteVersion) {
  return brisvane::isFreshSiteVersion(siteVersion)
             ? "; it has none installed: push with --first-install to install on a fresh site"
             : "";
}

namespace {

// The name of a state the site reports while it installs, for --json.
const char* stateName(int state) {
  // Programs that read the --json output may depend on these names. A state without one here goes
  // out as "site-state" and is told apart by the code sent with it.
  switch (state) {
    case brisvane::kStateNoIdentity: return "no-identity";
    case brisvane::kStateClosingApplication: return "closing-application";
    case brisvane::kStateApplicationWaitFailed: return "application-kept";
    case brisvane::kStateApplicationEnded: return "application-ended";
    case brisvane::kStateBackupBegins: return "backup-begins";
    case brisvane::kStateBackupFailed: return "backup-failed";
    case brisvane::kStateBackupMade: return "backup-made";
    case brisvane::kStateSetupBegins: return "setup-begins";
    case brisvane::kStateRestoreFailed: return "restore-failed";
    case brisvane::kStateSetupFailed: return "setup-failed";
    case brisvane::kStatePackageRefused: return "package-refused";
    case brisvane::kStateSetupSucceeded: return "setup-succeeded";
    default: return "site-state";
  }
}

}  // namespace

// Needs the states in the order the site sends them, because the meaning of a failed setup rests
// on flags set by earlier states. No value means the install goes on. For example, setup begins,
// restore failed, setup failed gives nothing, nothing, then kExitSetupFailedNotRestored. The flags
// are not reset, so one object serves one install.
std::optional<int> InstallReport::state(int state) {
  // Sent ahead of the switch, so that states which return from it reach the JSON too.
  output_.event(stateName(state), JsonObject().add("code", state));
  switch (state) {
    case brisvane::kStateNoIdentity:
      say("the site cannot read its installed product's identity: nothing was installed");
      return kExitNoIdentity;
    case brisvane::kStateClosingApplication:
      say("the site asks its running application to close");
      break;
    case brisvane::kStateApplicationWaitFailed:
      say("the site's running application did not close: nothing was installed");
      return kExitApplicationKept;
    case brisvane::kStateApplicationEnded:
      say("the site's running application has ended");
      break;
    case brisvane::kStateBackupBegins:
      say("the site backs up its installed product");
      break;
    case brisvane::kStateBackupFailed:
      say("the site could not back up its installed product: nothing was installed");
      return kExitBackupFailed;
    case brisvane::kStateBackupMade:
      say("the site has backed up its installed product");
      break;
    case brisvane::kStateSetupBegins:
      say("the site runs the package's setup");
      // Lets a later failure be read as setup that ran and failed, not as a package turned down
      // before setup.
      setupBegun_ = true;
      break;
    case brisvane::kStateRestoreFailed:
      say("the site could not restore its backup");
      // Does not end the push: the status comes with the setup-failed state, which chooses its
      // words and status by this flag.
      restoreFailed_ = true;
      break;
    case brisvane::kStateSetupFailed:
      // With no setup begun, the same state means the site's product was left as it was, so the
      // words say nothing of a restored backup.
      if (!setupBegun_) {
        say("the site refused to run setup on the package it received: nothing was installed");
        return kExitSetupRefused;
      }
      // The state says no more than that: the site's log has its setup's own words,
      // or that the site was stopped while setup ran.
      say(restoreFailed_ ? "setup did not complete on the site, and its backup could not be restored"
                         : "setup did not complete on the site; its backup was restored");
      say("why is in the site's log: its setup's own words, or that the site was stopped while setup ran");
      return restoreFailed_ ? kExitSetupFailedNotRestored : kExitSetupFailedRestored;
    case brisvane::kStatePackageRefused:
      sayPackageRefused(output_, packageSigned_);
      return kExitPackageRefused;
    case brisvane::kStateSetupSucceeded:
      say("setup succeeded on the site: version " + packageVersion_ + " is installed");
      return kExitOk;
    default:
      // An unknown state is told by its number and does not end the push.
      say("the site reported state " + std::to_string(state));
      break;
  }
  return std::nullopt;
}

// The texts are literals, so the caller frees nothing and the pointer stays valid; a code not
// listed gets the general text, not null.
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

// Returns the status as well as telling the words, so a caller can end with a single return. The
// text in what continues the sentence after "interrupted".
int interrupted(PushOutput& output, const std::string& what) {
  output.fail("brisvane console: interrupted " + what);
  return kExitInterrupted;
}

// A version is the one answer that prints nothing. Where the answer carries a reason of its own
// (unreachable, cut, not a packet), that reason is the line's ending.
int reportProbeFailure(const SiteAnswer& answer, const std::string& command, PushOutput& output) {
  switch (answer.kind) {
    case SiteAnswer::Kind::Version:
      return kExitOk;
    case SiteAnswer::Kind::Busy:
      output.fail(command + ": the site is busy with another console; try again later");
      return kExitSiteBusy;
    case SiteAnswer::Kind::Refused:
      output.fail(command +
                  ": the site closed the connection without answering, as a site does for a console that is not "
                  "on its allow list (add this console there with brisvane site --allow)");
      return kExitNotAllowed;
    case SiteAnswer::Kind::Unreachable:
      output.fail(command + ": the site could not be reached: " + answer.reason);
      return kExitConnectFailed;
    case SiteAnswer::Kind::NoAnswer:
      output.fail(command + ": the site did not answer the version request in time");
      return kExitTimedOut;
    case SiteAnswer::Kind::Cut:
      output.fail(command + ": " + answer.reason);
      return kExitConnectionClosed;
    case SiteAnswer::Kind::NotAPacket:
      output.fail(command + ": " + answer.reason);
      return kExitProtocolError;
    case SiteAnswer::Kind::Interrupted:
      return interrupted(output, "while asking the site's version; nothing was sent");
  }
  // The switch has no default, so a compiler that checks enum switches can point out a kind added
  // later; such a kind would end here.
  return kExitFailure;
}

// Even a version is a failure here: it answers the second question, while the push itself got no
// answer. That is why version and busy share one ending, and why no path returns kExitOk.
int reportClosedUnanswered(const SiteAnswer& again, PushOutput& output) {
  const std::string closed = "brisvane console push: the connection ended before the site answered";
  switch (again.kind) {
    case SiteAnswer::Kind::Refused:
      // A second refusal explains the first close, so it gets the allow list's words and status
      // instead of those for a lost connection.
      return reportProbeFailure(again, "brisvane console push", output);
    case SiteAnswer::Kind::NotAPacket:
      output.fail(closed + "; asked again, " + again.reason);
      return kExitProtocolError;
    case SiteAnswer::Kind::Unreachable:
      output.fail(closed + ", and can no longer be reached (" + again.reason + "): it stopped");
      return kExitConnectionClosed;
    case SiteAnswer::Kind::Cut:
      output.fail(closed + "; asked again, " + again.reason);
      return kExitConnectionClosed;
    case SiteAnswer::Kind::NoAnswer:
      output.fail(closed + ", and did not answer when asked again");
      return kExitConnectionClosed;
    case SiteAnswer::Kind::Version:
    case SiteAnswer::Kind::Busy:
      output.fail(closed + ", and answered when asked again: it may have restarted; push again");
      return kExitConnectionClosed;
    case SiteAnswer::Kind::Interrupted:
      return interrupted(output, "before the transfer began; nothing was sent");
  }
  return kExitConnectionClosed;
}

// The two vectors run in parallel: outcomes[i] belongs to sites[i], so outcomes must be at least
// as long as sites.
int reportFleet(const std::vector<FleetSite>& sites, const std::vector<FleetOutcome>& outcomes, bool dryRun,
                const JsonLines* json) {
  // A dry run and a real push word their statuses from different sets. The table and the JSON
  // share this function, so they agree.
  const auto words = [dryRun](int status) { return exitStatusMeaning(status, dryRun ? kUsedByDryRun : kUsedByPush); };
  std::FILE* table = json != nullptr ? stderr : stdout;
  std::fprintf(table, "\n");
  printFleetSummary(table, sites, outcomes, words);
  const int status = fleetExitStatus(outcomes);
  if (json != nullptr) {
    std::vector<JsonObject> entries;
    for (std::size_t i = 0; i < sites.size(); ++i) {
      entries.push_back(siteSummary(sites[i].name, sites[i].address, outcomes[i].status, words(outcomes[i].status),
                                    outcomes[i].versionBefore, outcomes[i].seconds));
    }
    writeSummary(*json, status, entries);
  }
  return status;
}

JsonObject siteSummary(const std::string& site, const std::string& address, int status, const std::string& outcome,
                       const std::string& versionBefore, double seconds) {
  JsonObject entry;
  entry.add("site", site).add("address", address).add("status", status).add("outcome", outcome);
  // An unknown version leaves the key out instead of writing an empty string, so readers must
  // allow for its absence.
  if (!versionBefore.empty()) entry.add("version_before", versionBefore);
  return entry.add("seconds", seconds);
}

void writeSummary(const JsonLines& json, int status, const std::vector<JsonObject>& sites) {
  std::string list = "[";
  for (const JsonObject& site : sites) {
    // The text starts as "[", one character long, so the comma comes only from the second site on:
    // two sites give [A,B] and none gives [].
    if (list.size() > 1) list += ',';
    list += site.text();
  }
  json.write(JsonObject().add("type", "summary").add("time", jsonTimeNow()).add("status", status).addRaw("sites", list + "]"));
}

}  // namespace hosts
