#pragma once

// The package's health check: after its setup succeeded, a site runs the package's
// "health.exe" (beside setup.exe: in "data1" when the package has that folder, else
// at its top) to learn whether the product it installed works. A package without
// one passes. The program passes by ending with exit code 0 within the limit; its
// own words are the first line of the file "healthreport.txt" it may leave in the
// current directory (as setup leaves installerror.txt), read for the site's log only.

#include "platform/WinTypes.h"
#include "platform/text/String.h"

namespace brisvane {

struct HealthCheckOutcome {
  enum class Kind { NoProgram, Passed, Failed };
  Kind kind = Kind::NoProgram;
  CString words;  // the program's first line, or why it failed when it did not say
};

// Runs the health program of the package in `packageFolder`, in a process group of
// its own, waiting at most `limitMs`: one still running then, or when a stop request
// (WM_QUIT, which stays posted) comes, fails and is ended with every process it
// started; so is whatever a passed one left running. Dispatches the thread's
// messages while it waits.
[[nodiscard]] HealthCheckOutcome runHealthCheck(const CString& packageFolder, DWORD limitMs);

}  // namespace brisvane
