#pragma once

// The site's installation of a received package, in its order: ask the running
// application to close and wait for it, back the installed product up, run the
// package's setup, restore the backup when setup fails, and report every stage
// to the console as a state packet. The steps are given by the caller (the site
// gives the real ones), so the order and the reports hold whatever the steps are.

#include <functional>

#include "platform/WinTypes.h"
#include "platform/text/String.h"

namespace brisvane {

struct InstallSteps {
  // The running application's window title, from the installed product's identity
  // file: 0, 101 when the file cannot be opened, 144 when it is empty.
  std::function<long(CString& title)> readApplicationTitle;
  // Asks the application to close and waits until it has ended: 0 when it has (or
  // none was running), else 182.
  std::function<long(const CString& title)> closeApplication;
  // The installed product's folder: 0, else 105 or 106.
  std::function<long(CString& folder)> installedFolder;
  // Records that an update of the folder is under way, before its backup or the
  // product is touched: 0, else 133 (also when an earlier update's record cannot be
  // settled first).
  std::function<long(const CString& folder)> recordBegin;
  // Backs the folder up: 0, else 104 or 133.
  std::function<long(const CString& folder)> backUp;
  // Records that setup is about to run, the backup being whole: 0, else 133.
  std::function<long()> recordSetup;
  // Removes the record: the product is whole again, old or new. 0, else 133 when
  // the record stays (then the next start puts the old product back).
  std::function<long()> recordEnd;
  // Runs the received package's setup: 0, else 99, 145 or 146.
  std::function<long()> runSetup;
  // After a setup that succeeded: checks the installed product with the package's
  // health program, 0 when it passed or the package has none, else 146; a failed
  // check is undone as a failed setup is. Optional.
  std::function<long()> checkHealth;
  // After an install that succeeded and was reported: keeps the received package as
  // a base for the next update, before it is deleted. Optional.
  std::function<void()> keepPackage;
  // Puts the backup back: 0, else 134.
  std::function<long()> restoreBackup;
  // Deletes the received package.
  std::function<void()> deleteDownload;
  // Sends a state packet (205 to 218) to the console.
  std::function<void(int state)> report;
  // Tells the site's host window (1143 the application has ended, 1141 setup succeeded).
  std::function<void(UINT message)> tellSite;
};

// Runs the steps and returns 0, else the code of the step that failed (after a
// failed setup, the setup's code whatever the restore gave). Nothing is installed
// unless the application has ended, the backup is made and the update is recorded.
// The record goes before the last report, so a report is never contradicted by a
// recovery: a setup whose record cannot be removed is undone like a failed one. The
// record stays after a restore that failed, for the next start to retry.
// Whatever the outcome, the received package is deleted last, after the last report;
// only an installed one is kept first.
long runInstall(const InstallSteps& steps);

}  // namespace brisvane
