#pragma once

// What the console learns of a site without pushing: `console status`, and what
// `console push --dry-run` would do. Each returns the exit status.

#include <string>

#include "hosts/PackageCheck.h"
#include "hosts/PushOptions.h"
#include "hosts/PushOutput.h"
#include "module/Brisvane.h"

namespace hosts {

// Asks host:port its installed version and says what a push of the checked package would do.
int runDryRun(const std::string& host, int port, const PushOptions& options, CPackageManager& package,
              const PackageContents& contents, PushOutput& output);

int runStatus(const StatusOptions& options, const std::string& host, int port);

}  // namespace hosts
