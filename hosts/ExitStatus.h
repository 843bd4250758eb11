#pragma once

// The exit statuses of the brisvane command: one table, from which every
// sub-command's help and its exits are made, so that a status is never used
// without being listed.

#include <string>

namespace hosts {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,
  kExitUsage = 2,
  kExitConnectFailed = 3,
  kExitSiteBusy = 4,
  kExitNoSiteVersion = 5,
  kExitDeclined = 6,
  kExitSendFailed = 7,
  kExitNoIdentity = 8,
  kExitApplicationKept = 9,
  kExitBackupFailed = 10,
  kExitSetupFailedRestored = 11,
  kExitSetupFailedNotRestored = 12,
  kExitConnectionClosed = 13,
  kExitTimedOut = 14,
  kExitNotAllowed = 15,
  kExitProtocolError = 16,
  kExitSetupRefused = 17,
  kExitPackageRefused = 18,
  kExitRolloutHalted = 19,
  kExitInterrupted = 130,  // as a shell reports a command ended by Ctrl-C
};

// Which commands a row of the table belongs to.
enum ExitUser : unsigned {
  kUsedByPush = 1u << 0,
  kUsedByDryRun = 1u << 1,
  kUsedByStatus = 1u << 2,
  kUsedBySite = 1u << 3,
  kUsedByOther = 1u << 4,  // the command itself and its small tools (app, reg, path)
};

// "Exit status:" and the rows of the table that the command uses, one a line.
[[nodiscard]] std::string exitStatusHelp(unsigned command);

// What a status of the command means, in the table's words.
[[nodiscard]] std::string exitStatusMeaning(int status, unsigned command);

}  // namespace hosts
