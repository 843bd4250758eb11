#include "hosts/ExitStatus.h"

#include <cstdio>

namespace hosts {

namespace {

struct ExitRow {
  int status;
  unsigned usedBy;
  const char* meaning;
};

constexpr unsigned kConsole = kUsedByPush | kUsedByDryRun | kUsedByStatus;
constexpr unsigned kEveryCommand = kConsole | kUsedBySite | kUsedByOther;

constexpr ExitRow kTable[] = {
    {kExitOk, kUsedByPush, "the site installed the update (its setup succeeded)"},
    {kExitOk, kUsedByDryRun, "--dry-run: the check passed and the site answered (what the push would do is printed)"},
    {kExitOk, kUsedByStatus, "the site answered with its installed version"},
    {kExitOk, kUsedBySite, "the site stopped when told (SIGINT or SIGTERM)"},
    {kExitOk, kUsedByOther, "done"},
    {kExitFailure, kUsedByPush | kUsedByDryRun, "the package was refused: nothing was sent"},
    {kExitFailure, kUsedBySite, "the site could not start (its port, its window)"},
    {kExitFailure, kUsedByOther, "the command failed (the reason is printed)"},
    {kExitUsage, kEveryCommand, "a usage error: an unknown or missing option, or a bad value"},
    {kExitConnectFailed, kConsole, "the site could not be reached"},
    {kExitSiteBusy, kConsole, "the site is busy with another console"},
    {kExitNotAllowed, kConsole, "the site does not serve this console (it is not on the site's allow list)"},
    {kExitNoSiteVersion, kUsedByPush | kUsedByDryRun | kUsedByStatus,
     "the site reported no usable installed version"},
    {kExitDeclined, kUsedByPush | kUsedByDryRun, "the update was declined at the version check"},
    {kExitSendFailed, kUsedByPush, "a package file could not be sent, or the site could not write it: nothing installed"},
    {kExitNoIdentity, kUsedByPush, "the site cannot read its installed product's identity: nothing installed"},
    {kExitApplicationKept, kUsedByPush, "the site's running application did not close: nothing installed"},
    {kExitBackupFailed, kUsedByPush, "the site could not back up its installed product: nothing installed"},
    {kExitSetupFailedRestored, kUsedByPush,
     "setup did not complete on the site (it failed, or the site was stopped); its backup was restored"},
    {kExitSetupFailedNotRestored, kUsedByPush,
     "setup did not complete on the site (it failed, or the site was stopped) and its backup could not be restored"},
    {kExitConnectionClosed, kConsole, "the connection closed before the site reported the outcome"},
    {kExitTimedOut, kConsole, "the time-out passed before the site answered"},
    {kExitProtocolError, kUsedByPush,
     "the site sent a packet out of turn, or bytes that are no packet of the protocol: the outcome is unknown"},
    {kExitProtocolError, kUsedByDryRun | kUsedByStatus, "the site answered with bytes that are no answer of the protocol"},
    {kExitPackageRefused, kUsedByPush,
     "the site refused the package: not signed by a key it trusts, or not as signed: nothing installed"},
    {kExitSetupRefused, kUsedByPush, "the site refused to run setup on the package it received: nothing installed"},
    {kExitRolloutHalted, kUsedByPush,
     "a staged rollout halted: a wave had more failed sites than --max-failures allows; later waves untouched"},
    {kExitInterrupted, kConsole, "interrupted (Ctrl-C, SIGINT or SIGTERM): what was under way is printed"},
};

}  // namespace

std::string exitStatusHelp(unsigned command) {
  std::string help = "Exit status:";
  for (const ExitRow& row : kTable) {
    if ((row.usedBy & command) == 0) {
      continue;
    }
    char line[160];
    std::snprintf(line, sizeof line, "\n  %3d  %s", row.status, row.meaning);
    help += line;
  }
  return help + "\n";
}

std::string exitStatusMeaning(int status, unsigned command) {
  for (const ExitRow& row : kTable) {
    if (row.status == status && (row.usedBy & command) != 0) return row.meaning;
  }
  return "exit status " + std::to_string(status);
}

}  // namespace hosts
