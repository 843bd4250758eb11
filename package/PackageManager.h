#pragma once

// CPackageManager: one install package (a folder with its version file, its setup
// program and its data files), and the backup and restore of the installed product
// around a site's setup run.
//
// Every operation runs on the caller's thread and returns when it is done. Those
// that run the setup program (SetPackage with the check, OpenPackage, RunUpdate)
// and Delay keep dispatching that thread's messages while they wait, so the
// thread's window procedures, timers and socket notifications run inside them;
// OpenPackage also runs the modal folder dialog. The rest neither wait nor
// dispatch. The setup's result file has a fixed name in the current directory and
// the backup and restore share the fixed folder "c:\SITE_BACKUP": two setup runs,
// or two backups or restores, of one process must not overlap.

#include <functional>

#include "dir/DirManager.h"
#include "package/PackageProfile.h"
#include "parse/Parse.h"
#include "platform/text/String.h"

class BRISVANE_API CPackageManager {
 public:
  CPackageManager();
  CPackageManager(const CPackageManager& other);
  CPackageManager& operator=(const CPackageManager& other);
  virtual ~CPackageManager();

  // Makes path the package folder (no test of the path) and loads its version; with
  // check, also runs the setup once in check mode. 0, else the code of the step
  // that failed (141 to 143 from the version, 99, 145 or 146 from the setup); the
  // steps before a failed one keep their effect. Clears the right-package flag
  // first, so only this package's own check can set it.
  long SetPackage(CString path, int check);
  // As SetPackage with the check, the folder chosen by the operator in the folder
  // dialog; 140 when no folder is accepted (after the reset: the previous folder
  // and version are gone, the profile stays). Only on a thread that runs a message
  // loop: the dialog and the setup's wait dispatch its messages.
  long OpenPackage();
  // Deselects the folder; the version, the profile and the flag stay. Returns 0.
  long ClosePackage();
  // 1 once this package's check run has succeeded.
  [[nodiscard]] int IsRightPackage() const;
  // The manager's own profile; valid while the manager lives.
  [[nodiscard]] CPackageProfile* GetPackageProfile();
  // The package folder, or "" when none is selected.
  [[nodiscard]] CString GetSelectedDirPath() const;
  // Adds every plain file of the package folder and its sub-folders to list,
  // numbered from "0" in the order of the folder walk, valued with the full path
  // or the bare name; other keys of the list stay. 148 when there is no file.
  long GetPackFileList(CParse* list, int fullPath);
  // Deletes the package folder with everything in it, the folder itself included.
  // 1 when that succeeded, else 0.
  int DeletePackageFiles();
  // The real, silent installation: the setup program without the check switch.
  long RunUpdate();
  // Told the setup's process, started suspended in a process group of its own,
  // before it has run anything; unless it returns true the process is ended unrun.
  using SetupStarted = std::function<bool(HANDLE process)>;
  // RunUpdate, where `started` learns of the setup before it may act; 99 when
  // `started` refuses it.
  long RunUpdate(const SetupStarted& started);
  // Why the last setup run failed, in words for a log ("its installerror.txt reads
  // \"...\"", "it ended without writing installerror.txt"...); empty after a
  // success or before any run.
  [[nodiscard]] CString GetSetupReport() const;

  // Returns once more than `milliseconds` have passed on the tick count, removing
  // and dispatching every message of the calling thread meanwhile, or as soon as a
  // quit request (WM_QUIT) arrives, which stays posted: a stop request is never
  // consumed by a wait inside a step. Between messages
  // it blocks in the kernel until the next message or the end. Any thread; the
  // thread's window procedures, timers and socket notifications (and messages
  // sent to it from other threads) run inside. 0xFFFFFFFF never ends.
  static void Delay(unsigned milliseconds);

  // Fills profile from a version text (the caller's text is not changed): spaces
  // removed, the length L taken, upper-cased, dots removed. Always 0; a null
  // profile is left alone.
  static long ParseVersion(CPackageProfile* profile, CString text);
  // The version text as read from the package's version file; "" when none is loaded.
  [[nodiscard]] CString GetVersion() const;

  // Copies the tree of installedPath into a new backup beside backupPath, writes
  // the history record "c:\SITE_BACKUP\history.dat", and only then puts the new
  // backup in backupPath's place (package/BackupFolders.h): the last good backup
  // stays whole until the new one is. 104 when an argument is not a readable text;
  // 133 when the copy or the swap failed (the last good backup is kept as it was),
  // and when either folder lies within the other (then nothing is touched). The
  // flag is not used.
  static long BackupToOrg(CString installedPath, CString backupPath, int flag);
  // Empties the installed product's folder and copies "c:\SITE_BACKUP" back into
  // it, without the backup's record and with the product's own "history.dat". 134,
  // touching nothing, when the product's folder cannot be read from the registry,
  // when the backup folder is missing, or when the two overlap; 134 also when the
  // copy fails part-way.
  static long RestoreToBackup();
  // The installed product's folder from the registry: 0, 105 when its key cannot
  // be opened, 106 when "InstalledPath" cannot be read; path changes only on 0.
  static long GetInstalledPackPath(CString& path);

 protected:
  // Reads "data-a\version.txt" (when present, else "version.txt") of the package
  // folder into versionText and profile. 142 when neither exists, 141 when the
  // chosen one cannot be opened or read, 143 when it is empty.
  long LoadVersion();

  // Starts "setup.exe" of "data1" when the package has that sub-folder, else of
  // the package folder, with " /p /a /l /s" (flag non-zero) or " /a /l /s", and
  // waits at most timeout ms for the "installerror.txt" that it writes into the
  // current directory, looking for it every 500 ms and at once when the setup
  // process ends, dispatching the thread's messages meanwhile; the file is read
  // only once no process holds it open for writing. 0 when its first ten bytes, up
  // to a NUL, read "success" in any case; 145 without "data1" and "setup.exe"; 99
  // when the program cannot be started; 146 otherwise, also when a result left
  // from an earlier run cannot be removed first (then nothing is started), and at
  // once when the setup process has ended without leaving the file. The setup runs
  // in a process group of its own (a signal meant for this process does not reach
  // it); when it is given up on (the time-out, a WM_QUIT, its end without a result)
  // it is ended with every process of its group before this returns. A WM_QUIT
  // ends the wait with 146 and stays posted; one already posted starts nothing. Stores the folder in setupDir.
  // Dispatches the thread's messages while it waits (see Delay). With `started`,
  // as RunUpdate with it.
  long SetupExec(int flag, int timeout);
  long SetupExec(int flag, int timeout, const SetupStarted& started);
  // Empties versionText and setupDir and deselects the folder; the profile and the
  // flag stay.
  void ResetEnv();

  CString versionText;      // as read from the version file; "" when none is loaded
  CString setupDir;         // where the setup program was found; "" until then
  CString setupReport;      // why the last setup run failed; "" otherwise
  CDirManager packageDir;   // its selected folder is the package folder
  CPackageProfile profile;  // the parsed version
  BOOL rightPackage = 0;    // 1 once this package's trial run of the setup has succeeded
};
