#pragma once

// What the console learns of a site without pushing: `console status`, and what
// `console push --dry-run` would do. Each returns the exit status.

#include <string>
#include <vector>

#include "hosts/FleetPush.h"
#include "hosts/PackageCheck.h"
#include "hosts/PushOptions.h"
#include "hosts/PushOutput.h"
#include "module/Brisvane.h"

namespace hosts {

// Asks host:port its installed version and says what a push of the checked package would do.
int runDryRun(const std::string& host, int port, const PushOptions& options, CPackageManager& package,
              const PackageContents& contents, PushOutput& output);

int runStatus(const StatusOptions& options, const std::string& host, int port);
// Several sites, asked at once: a table of each one's address, installed version
// and whether it answered (why not on standard error, under the site's name). The
// status of the first site that did not answer with a version, else 0.
int runStatusTable(const StatusOptions& options, const std::vector<FleetSite>& sites);

}  // namespace hosts
